import { useLayoutEffect, type KeyboardEvent } from 'react';

/**
 * Enter submits a dialog's form, except where Enter already means something: a multi-line input,
 * a drop-down (open or closed), a button (which clicks itself).
 */
export function submitOnEnter(submit: () => void) {
  return (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || e.shiftKey || e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
    const target = e.target as HTMLElement;
    if (target.closest('textarea, button, .p-dropdown, .p-dropdown-panel')) return;
    e.preventDefault();
    submit();
  };
}

/**
 * Gives the keyboard back to the control that opened a dialog once the dialog goes away. A save
 * can rebuild the screen behind the dialog (the provider list reloads behind a loading screen), so
 * a control that is gone is looked up again by its label or id for a short while.
 */
export function useReturnFocus() {
  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!opener || opener === document.body) return;
    const label = opener.getAttribute('aria-label');
    const find = (): HTMLElement | null => {
      if (opener.isConnected) return opener;
      if (opener.id) return document.getElementById(opener.id);
      return label ? document.querySelector<HTMLElement>(`[aria-label="${CSS.escape(label)}"]`) : null;
    };
    return () => {
      let tries = 40;
      const attempt = () => {
        const el = find();
        if (el) el.focus();
        else if (--tries > 0) setTimeout(attempt, 50);
      };
      setTimeout(attempt, 0);
    };
  }, []);
}
