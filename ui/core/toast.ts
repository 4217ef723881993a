import { createContext, useContext } from 'react';

export type Severity = 'success' | 'info' | 'warn' | 'error';

export interface ToastMessage {
  severity: Severity;
  summary: string;
  detail: string;
  life?: number;
  /**
   * A button in the toast (e.g. "Undo"); pressing it runs the action and closes the toast.
   * `expire` runs instead when the toast goes without it: its time ran out, it was closed, or
   * the view holding it went away.
   */
  action?: { label: string; run: () => void; expire?: () => void };
}

export type ShowToast = (message: ToastMessage) => void;

export const ToastContext = createContext<ShowToast>(() => {});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}
