import { createContext, useContext } from 'react';

export type Severity = 'success' | 'info' | 'warn' | 'error';

export interface ToastMessage {
  severity: Severity;
  summary: string;
  detail: string;
  life?: number;
  /** A button in the toast (e.g. "Undo"); pressing it runs the action and closes the toast. */
  action?: { label: string; run: () => void };
}

export type ShowToast = (message: ToastMessage) => void;

export const ToastContext = createContext<ShowToast>(() => {});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}
