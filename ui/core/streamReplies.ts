import { useSyncExternalStore } from 'react';

/** "Stream replies": text models answer piece by piece into their cells. On unless turned off. */
export const STREAM_REPLIES_KEY = 'lumora-desktop-stream-replies-v1';

export function parseStreamReplies(stored: string | null): boolean {
  return stored !== 'false';
}

const listeners = new Set<() => void>();
let current: boolean | undefined;

export function readStreamReplies(): boolean {
  if (current === undefined) {
    try {
      current = parseStreamReplies(localStorage.getItem(STREAM_REPLIES_KEY));
    } catch {
      current = true;
    }
  }
  return current;
}

export function saveStreamReplies(on: boolean): void {
  current = on;
  try {
    localStorage.setItem(STREAM_REPLIES_KEY, String(on));
  } catch {
    // Storage can be unavailable; the choice still applies for this session.
  }
  for (const l of listeners) l();
}

export function useStreamReplies(): boolean {
  return useSyncExternalStore(
    (l) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    readStreamReplies,
    () => true,
  );
}
