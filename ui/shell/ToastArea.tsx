import { Toast } from 'primereact/toast';
import { useCallback, useRef, type ReactNode } from 'react';
import { ToastContext, type ToastMessage } from './toast';

export function ToastArea({ children }: { children: ReactNode }) {
  const ref = useRef<Toast>(null);
  const show = useCallback((m: ToastMessage) => ref.current?.show({ ...m, life: m.life ?? 3000 }), []);
  return (
    <ToastContext.Provider value={show}>
      <Toast ref={ref} position="top-right" />
      {children}
    </ToastContext.Provider>
  );
}
