/** How many runs the history keeps; a preference of this device. */
export const KEEP_KEY = 'lumora.history.keep';
export const KEEP_DEFAULT = 200;
export const KEEP_MAX = 100000;

/** A stored or typed count: a whole number from 0; anything else gives the default. */
export function parseKeep(text: string | null | undefined): number {
  if (text == null || !/^\s*\d+\s*$/.test(text)) return KEEP_DEFAULT;
  return Math.min(KEEP_MAX, parseInt(text, 10));
}

/**
 * A count typed into Settings: a whole number from 0 to KEEP_MAX is taken; anything else is
 * refused with the reason, and the previous count stays.
 */
export function keepEntry(text: string, previous: number): { value: number; error?: string } {
  const t = text.trim();
  if (/^\d+$/.test(t) && Number(t) <= KEEP_MAX) return { value: parseInt(t, 10) };
  return {
    value: previous,
    error: `“${t}” is not a whole number from 0 to ${KEEP_MAX}. Still keeping the last ${previous} run${previous === 1 ? '' : 's'}.`,
  };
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
