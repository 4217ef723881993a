import { describe, expect, it } from 'vitest';
import { clampPanelWidth, parsePanelPrefs } from './sidePanel';

describe('side panel', () => {
  it.each([
    [100, 220],
    [300.4, 300],
    [999, 360],
    [Number.NaN, 280],
  ])('width %d is kept as %d', (w, kept) => expect(clampPanelWidth(w)).toBe(kept));

  it.each([
    [null, { width: 280, collapsed: false }],
    ['{"width":200,"collapsed":true}', { width: 220, collapsed: true }],
    ['{"width":"wide","collapsed":"yes"}', { width: 280, collapsed: false }],
    ['not json', { width: 280, collapsed: false }],
  ])('%s', (stored, prefs) => expect(parsePanelPrefs(stored)).toEqual(prefs));
});
