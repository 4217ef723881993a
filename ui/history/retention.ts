/** How many runs the history keeps; a preference of this device. */
export const KEEP_KEY = 'lumora.history.keep';
export const KEEP_DEFAULT = 200;
export const KEEP_MAX = 100000;

/** A stored or typed count: a whole number from 0; anything else gives the default. */
export function parseKeep(text: string | null | undefined): number {
  if (text == null || !/^\s*\d+\s*$/.test(text)) return KEEP_DEFAULT;
  return Math.min(KEEP_MAX, parseInt(text, 10));
}

export function loadKeep(): number {
  try {
    return parseKeep(localStorage.getItem(KEEP_KEY));
  } catch {
    return KEEP_DEFAULT;
  }
}

export function saveKeep(n: number) {
  try {
    localStorage.setItem(KEEP_KEY, String(n));
  } catch {
    // Storage can be unavailable; the default applies then.
  }
}
