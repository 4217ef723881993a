import { useEffect, useRef, useState, type ReactNode } from 'react';
import './tip.css';

const SHOW_AFTER_MS = 600;

/**
 * A tooltip the page draws itself. The system's tooltip of a `title` can come up, or stay up, over
 * the dialog that a click on its button has just opened; this one goes at the first press or key
 * and never shows while a dialog is open.
 */
export function Tip({ text, children }: { text: string; children: ReactNode }) {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const hide = () => {
    clearTimeout(timer.current);
    setShown(false);
  };
  const show = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setShown(!document.querySelector('.p-dialog-mask')), SHOW_AFTER_MS);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <span
      className="tipAnchor"
      onMouseEnter={show}
      onMouseLeave={hide}
      onPointerDown={hide}
      onKeyDown={hide}
      onBlur={hide}
    >
      {children}
      {shown && text && (
        <span role="tooltip" className="tip">
          {text}
        </span>
      )}
    </span>
  );
}
