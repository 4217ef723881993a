import { describe, expect, it } from 'vitest';
import { accentVariables, effectiveTheme, kitVariables, osFamily, parseAppearance, shade, tint } from './appearance';

describe('appearance', () => {
  it.each([
    [null, { mode: 'dark', accent: '#2dd4bf' }],
    ['{"mode":"light","accent":"2DD4BF"}', { mode: 'light', accent: '#2dd4bf' }],
    ['{"mode":"system","accent":" #A78BFA "}', { mode: 'system', accent: '#a78bfa' }],
    ['{"mode":"neon","accent":"#12345"}', { mode: 'dark', accent: '#2dd4bf' }],
    ['{not json', { mode: 'dark', accent: '#2dd4bf' }],
  ])('reads %s', (stored, prefs) => expect(parseAppearance(stored)).toEqual(prefs));

  it.each([
    ['system', true, 'dark'],
    ['system', false, 'light'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
  ] as const)('%s with system dark=%s is %s', (mode, dark, theme) => expect(effectiveTheme(mode, dark)).toBe(theme));

  it('shades channels and clamps', () => {
    expect(shade('#2dd4bf', -0.08)).toBe('#29c3b0');
    expect(shade('#ffffff', 0.5)).toBe('#ffffff');
    expect(accentVariables('#2dd4bf')).toEqual([
      ['--lu-accent', '#2dd4bf'],
      ['--lu-send', '#29c3b0'],
      ['--lu-send-hover', '#25ae9d'],
      ['--lu-accent-dim', '#20998a'],
      ['--lu-accent-glow', 'rgba(45, 212, 191, 0.2)'],
    ]);
  });

  it.each([
    ['#f472b6', 'dark', '#f472b6', '#030712', '0 0 0 0.2rem rgba(244, 114, 182, 0.2)', 'rgba(244, 114, 182, 0.16)'],
    ['#f472b6', 'light', '#f472b6', '#030712', '0 0 0 0.2rem rgba(244, 114, 182, 0.35)', tint('#f472b6', 0.85)],
    ['#1e3a8a', 'dark', '#1e3a8a', '#ffffff', '0 0 0 0.2rem rgba(30, 58, 138, 0.2)', 'rgba(30, 58, 138, 0.16)'],
    ['nonsense', 'dark', '#2dd4bf', '#030712', '0 0 0 0.2rem rgba(45, 212, 191, 0.2)', 'rgba(45, 212, 191, 0.16)'],
  ] as const)('the kit follows accent %s in %s', (accent, theme, primary, text, ring, highlight) => {
    const vars = new Map(kitVariables(accent, theme));
    expect(vars.get('--primary-color')).toBe(primary);
    expect(vars.get('--primary-500')).toBe(primary);
    expect(vars.get('--primary-color-text')).toBe(text);
    expect(vars.get('--focus-ring')).toBe(ring);
    expect(vars.get('--highlight-bg')).toBe(highlight);
  });

  it('tints towards white', () => {
    expect(tint('#000000', 0.5)).toBe('#808080');
    expect(tint('#2dd4bf', 1)).toBe('#ffffff');
  });

  it.each([
    [undefined, 'unknown'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['Mozilla/5.0 (PlayStation)', 'unknown'],
  ])('user agent %s is %s', (ua, family) => expect(osFamily(ua)).toBe(family));
});
