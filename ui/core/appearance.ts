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

/** Mixes a colour with white; f = 1 gives white. */
export function tint(hex: string, f: number): string {
  return (
    '#' +
    channels(hex)
      .map((c) => Math.round(c + (255 - c) * f))
      .map((c) => c.toString(16).padStart(2, '0'))
      .join('')
  );
}

function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((c) => {
    const v = c / 255;
    return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/**
 * The UI kit's primary colour variables (and the few our kit overrides read), derived from the accent
 * so dialog buttons, the active tab, check boxes and focus rings follow it in either theme.
 */
export function kitVariables(accent: string, theme: 'dark' | 'light'): Array<[string, string]> {
  const a = normalizeAccent(accent) ?? DEFAULT_ACCENT;
  const [r, g, b] = channels(a);
  const rgba = (alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha})`;
  const dark = theme === 'dark';
  const scale: Array<[string, string]> = [
    ['50', tint(a, 0.95)],
    ['100', tint(a, 0.8)],
    ['200', tint(a, 0.6)],
    ['300', tint(a, 0.4)],
    ['400', tint(a, 0.2)],
    ['500', a],
    ['600', shade(a, -0.15)],
    ['700', shade(a, -0.3)],
    ['800', shade(a, -0.45)],
    ['900', shade(a, -0.6)],
  ];
  return [
    ['--primary-color', a],
    // Above this luminance dark text has more contrast than white.
    ['--primary-color-text', luminance(a) > 0.18 ? '#030712' : '#ffffff'],
    ...scale.map(([step, colour]): [string, string] => [`--primary-${step}`, colour]),
    ['--focus-ring', `0 0 0 0.2rem ${rgba(dark ? 0.2 : 0.35)}`],
    ['--highlight-bg', dark ? rgba(0.16) : tint(a, 0.85)],
    ['--highlight-text-color', dark ? 'rgba(255, 255, 255, 0.87)' : shade(a, -0.45)],
    ['--lu-kit-hover', dark ? tint(a, 0.25) : shade(a, -0.1)],
    ['--lu-kit-active', dark ? tint(a, 0.5) : shade(a, -0.2)],
    ['--lu-kit-soft', rgba(0.04)],
    ['--lu-kit-pressed', rgba(0.16)],
    ['--lu-kit-highlight-focus', rgba(0.24)],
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
