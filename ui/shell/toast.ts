import { createContext, useContext } from 'react';

export type Severity = 'success' | 'info' | 'warn' | 'error';

export interface ToastMessage {
  severity: Severity;
  summary: string;
  detail: string;
  life?: number;
}

export type ShowToast = (message: ToastMessage) => void;

export const ToastContext = createContext<ShowToast>(() => {});

export function useToast(): ShowToast {
  return useContext(ToastContext);
}
