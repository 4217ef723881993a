import { useSyncExternalStore } from 'react';
import { invoke } from './bridge';
import { OS } from './platform';

/** "Use the system title bar": the window manager's title bar and borders instead of the page's header. */
export const TITLE_BAR_KEY = 'lumora-desktop-system-title-bar-v1';

export function parseSystemTitleBar(stored: string | null): boolean {
  return stored === 'true';
}

const listeners = new Set<() => void>();
let current: boolean | undefined;

export function readSystemTitleBar(): boolean {
  if (current === undefined) {
    try {
      current = parseSystemTitleBar(localStorage.getItem(TITLE_BAR_KEY));
    } catch {
      current = false;
    }
  }
  return current;
}

/** Only the Linux shell draws the window without native decorations. */
export function applySystemTitleBar(on: boolean): void {
  if (OS !== 'linux') return;
  invoke('plugin:window|set_decorations', { decorations: on }).catch(() => {});
}

export function saveSystemTitleBar(on: boolean): void {
  current = on;
  try {
    localStorage.setItem(TITLE_BAR_KEY, String(on));
  } catch {
    // Storage can be unavailable; the choice still applies for this session.
  }
  applySystemTitleBar(on);
  for (const l of listeners) l();
}

export function useSystemTitleBar(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    readSystemTitleBar,
    () => false,
  );
}
