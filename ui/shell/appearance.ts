export type ThemeMode = 'dark' | 'light' | 'system';

export interface AppearancePrefs {
  mode: ThemeMode;
  accent: string;
}

export const APPEARANCE_KEY = 'lumora-desktop-appearance-v1';
export const DEFAULT_ACCENT = '#2dd4bf';
export const DEFAULT_APPEARANCE: AppearancePrefs = { mode: 'dark', accent: DEFAULT_ACCENT };
export const ACCENT_PRESETS = ['#2dd4bf', '#38bdf8', '#a78bfa', '#f472b6', '#fbbf24', '#34d399'];

export function normalizeAccent(value: unknown): string | undefined {
  if (typeof value !== 'string') return undefined;
  let v = value.trim();
  if (!v.startsWith('#')) v = '#' + v;
  return /^#[0-9a-fA-F]{6}$/.test(v) ? v.toLowerCase() : undefined;
}

export function parseAppearance(stored: string | null): AppearancePrefs {
  if (stored === null) return { ...DEFAULT_APPEARANCE };
  try {
    const v = JSON.parse(stored) as Record<string, unknown>;
    const mode = v.mode === 'light' || v.mode === 'dark' || v.mode === 'system' ? v.mode : DEFAULT_APPEARANCE.mode;
    return { mode, accent: normalizeAccent(v.accent) ?? DEFAULT_ACCENT };
  } catch {
    return { ...DEFAULT_APPEARANCE };
  }
}

export function effectiveTheme(mode: ThemeMode, systemDark: boolean): 'dark' | 'light' {
  if (mode === 'system') return systemDark ? 'dark' : 'light';
  return mode;
}

function channels(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number];
}

export function shade(hex: string, f: number): string {
  return (
    '#' +
    channels(hex)
      .map((c) => Math.min(255, Math.max(0, Math.round(c * (1 + f)))))
      .map((c) => c.toString(16).padStart(2, '0'))
      .join('')
  );
}

/** The accent-derived theme variables, in the order they are set. */
export function accentVariables(accent: string): Array<[string, string]> {
  const a = normalizeAccent(accent) ?? DEFAULT_ACCENT;
  const [r, g, b] = channels(a);
  return [
    ['--lu-accent', a],
    ['--lu-send', shade(a, -0.08)],
    ['--lu-send-hover', shade(a, -0.18)],
    ['--lu-accent-dim', shade(a, -0.28)],
    ['--lu-accent-glow', `rgba(${r}, ${g}, ${b}, 0.2)`],
  ];
}

export type OsFamily = 'macos' | 'windows' | 'linux' | 'unknown';

export function osFamily(userAgent: string | undefined): OsFamily {
  if (userAgent === undefined) return 'unknown';
  if (userAgent.includes('Macintosh') || userAgent.includes('Mac OS')) return 'macos';
  if (userAgent.includes('Windows')) return 'windows';
  if (userAgent.includes('Linux')) return 'linux';
  return 'unknown';
}
