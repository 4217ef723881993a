const DOUBLE = /\{\{\s*([A-Za-z0-9_]+)\s*\}\}/g;
const SINGLE = /\{([A-Za-z0-9_]+)\}/g;

/** Texts up to this length are scanned on every change; longer ones once typing pauses. */
export const SCAN_AT_ONCE_CHARS = 20_000;
export const SCAN_PAUSE_MS = 300;

export function detectPlaceholders(text: string): string[] {
  const names: string[] = [];
  for (const m of text.matchAll(DOUBLE)) if (!names.includes(m[1])) names.push(m[1]);
  for (const m of text.matchAll(SINGLE)) if (!names.includes(m[1])) names.push(m[1]);
  return names;
}

/** Double braces first; the single-brace pass also sees values the first pass inserted. */
export function compilePrompt(text: string, values: Readonly<Record<string, string>>): string {
  const value = (_: string, name: string) => (Object.hasOwn(values, name) ? values[name] : '');
  return text.replace(DOUBLE, value).replace(SINGLE, value);
}

/** Adds an empty value for every detected name that has none; keeps the rest. */
export function withDetectedNames(values: Record<string, string>, names: readonly string[]): Record<string, string> {
  const missing = names.filter((n) => !Object.hasOwn(values, n));
  if (!missing.length) return values;
  const next = { ...values };
  for (const n of missing) next[n] = '';
  return next;
}
