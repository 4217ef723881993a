import { Toast, type ToastMessage as ToastMessageOptions } from 'primereact/toast';
import { useCallback, useEffect, useLayoutEffect, useRef, type ReactNode, type RefObject } from 'react';
import { ToastContext, type ToastMessage } from './toast';

/**
 * Keeps the toast stack's top edge just under the given element (the studio's request strip), so
 * toasts never cover the header actions, the request bar or its Run button.
 */
export function useToastsBelow(ref: RefObject<HTMLElement | null>, ready: boolean) {
  useLayoutEffect(() => {
    const el = ref.current;
    if (!ready || !el) return;
    const place = () =>
      document.documentElement.style.setProperty(
        '--lu-toast-top',
        `${Math.round(el.getBoundingClientRect().bottom) + 8}px`,
      );
    place();
    const observer = new ResizeObserver(place);
    observer.observe(el);
    window.addEventListener('resize', place);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', place);
    };
  }, [ref, ready]);
}

// Top-right, but under the header and the request strip (the studio measures it).
const TOAST_PLACE = { top: 'var(--lu-toast-top, 124px)' };

export function ToastArea({ children }: { children: ReactNode }) {
  const ref = useRef<Toast>(null);
  // Toasts on screen whose action was not taken, with what runs when they go.
  const expiring = useRef(new Map<ToastMessageOptions, () => void>());
  const expire = useCallback((message: unknown) => {
    const run = expiring.current.get(message as ToastMessageOptions);
    expiring.current.delete(message as ToastMessageOptions);
    run?.();
  }, []);
  useEffect(() => {
    const pending = expiring.current;
    return () => {
      const runs = [...pending.values()];
      pending.clear();
      for (const run of runs) run();
    };
  }, []);
  const show = useCallback((m: ToastMessage) => {
    const { action, ...rest } = m;
    if (!action) return ref.current?.show({ ...rest, life: m.life ?? 3000 });
    // An action needs time to be reached; the toast stays a little longer.
    const message: ToastMessageOptions = { ...rest, life: m.life ?? 8000 };
    if (action.expire) expiring.current.set(message, action.expire);
    message.detail = (
      <span className="toastWithAction">
        {m.detail}{' '}
        <button
          type="button"
          className="toastAction"
          onClick={() => {
            expiring.current.delete(message);
            ref.current?.remove(message);
            action.run();
          }}
        >
          {action.label}
        </button>
      </span>
    );
    ref.current?.show(message);
  }, []);
  return (
    <ToastContext.Provider value={show}>
      <Toast ref={ref} position="top-right" pt={{ root: { style: TOAST_PLACE } }} onRemove={expire} />
      {children}
    </ToastContext.Provider>
  );
}
