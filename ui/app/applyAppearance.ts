import {
  accentVariables,
  APPEARANCE_KEY,
  effectiveTheme,
  kitVariables,
  parseAppearance,
  type AppearancePrefs,
} from '../core/appearance';

const THEME_LINK_ID = 'lu-kit-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export function systemPrefersDark(): boolean {
  return window.matchMedia?.(DARK_QUERY).matches ?? true;
}

export function readAppearance(): AppearancePrefs {
  try {
    return parseAppearance(localStorage.getItem(APPEARANCE_KEY));
  } catch {
    return parseAppearance(null);
  }
}

export function applyAppearance(prefs: AppearancePrefs): void {
  const theme = effectiveTheme(prefs.mode, systemPrefersDark());
  const root = document.documentElement;
  root.setAttribute('data-theme', theme);
  for (const [name, value] of accentVariables(prefs.accent)) root.style.setProperty(name, value);
  for (const [name, value] of kitVariables(prefs.accent, theme)) root.style.setProperty(name, value);
  let link = document.getElementById(THEME_LINK_ID) as HTMLLinkElement | null;
  if (!link) {
    link = document.createElement('link');
    link.id = THEME_LINK_ID;
    link.rel = 'stylesheet';
    document.head.prepend(link);
  }
  const href = `./themes/lara-${theme}-teal/theme.css`;
  if (link.getAttribute('href') !== href) link.setAttribute('href', href);
}

export function saveAppearance(prefs: AppearancePrefs): void {
  try {
    localStorage.setItem(APPEARANCE_KEY, JSON.stringify(prefs));
  } catch {
    // Storage can be unavailable; the choice still applies for this session.
  }
  applyAppearance(prefs);
}

export function onSystemSchemeChange(handler: () => void): () => void {
  const mq = window.matchMedia?.(DARK_QUERY);
  if (!mq) return () => {};
  mq.addEventListener('change', handler);
  return () => mq.removeEventListener('change', handler);
}
