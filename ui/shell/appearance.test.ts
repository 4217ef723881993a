import { describe, expect, it } from 'vitest';
import { accentVariables, effectiveTheme, osFamily, parseAppearance, shade } from './appearance';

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
    [undefined, 'unknown'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['Mozilla/5.0 (PlayStation)', 'unknown'],
  ])('user agent %s is %s', (ua, family) => expect(osFamily(ua)).toBe(family));
});
