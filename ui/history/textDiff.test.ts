import { describe, expect, it } from 'vitest';
import { diffWords, MAX_CELLS, sideOf, words, type DiffPart } from './textDiff';

const joined = (parts: readonly DiffPart[], side: 'before' | 'after') =>
  sideOf(parts, side)
    .map((p) => p.text)
    .join('');

describe('word diff', () => {
  it.each([
    ['equal texts', 'the cat sat', 'the cat sat', [{ kind: 'same', text: 'the cat sat' }]],
    [
      'one word replaced',
      'the cat sat',
      'the dog sat',
      [
        { kind: 'same', text: 'the ' },
        { kind: 'removed', text: 'cat' },
        { kind: 'added', text: 'dog' },
        { kind: 'same', text: ' sat' },
      ],
    ],
    [
      'words added at the end',
      'a b',
      'a b c d',
      [
        { kind: 'same', text: 'a b' },
        { kind: 'added', text: ' c d' },
      ],
    ],
    ['from nothing', '', 'new text', [{ kind: 'added', text: 'new text' }]],
    ['to nothing', 'old', '', [{ kind: 'removed', text: 'old' }]],
    [
      'a word moved keeps the longest common run',
      'red green blue',
      'green blue red',
      [
        { kind: 'removed', text: 'red ' },
        { kind: 'same', text: 'green blue' },
        { kind: 'added', text: ' red' },
      ],
    ],
  ])('%s', (_name, before, after, parts) => {
    expect(diffWords(before, after)).toEqual(parts);
  });

  it('rebuilds both texts exactly, white space and line breaks included', () => {
    const before = 'Line one\n  indented  words here\n\nlast line';
    const after = 'Line one\nindented words there\n\nlast  line\nextra';
    const parts = diffWords(before, after);
    expect(joined(parts, 'before')).toBe(before);
    expect(joined(parts, 'after')).toBe(after);
    // Neighbouring parts never share a kind.
    for (let i = 1; i < parts.length; i++) expect(parts[i].kind).not.toBe(parts[i - 1].kind);
  });

  it('compares very long texts by lines, still rebuilding both exactly', () => {
    const n = Math.ceil(Math.sqrt(MAX_CELLS)) + 10;
    const body = (tag: string) =>
      Array.from({ length: n }, (_, i) => (i % 50 === 7 ? `${tag} line ${i}\n` : `line ${i}\n`)).join('');
    const before = body('old');
    const after = body('new');
    expect(words(before).length * words(after).length).toBeGreaterThan(MAX_CELLS);
    const parts = diffWords(before, after);
    expect(joined(parts, 'before')).toBe(before);
    expect(joined(parts, 'after')).toBe(after);
    const changed = parts.filter((p) => p.kind !== 'same').map((p) => p.text);
    expect(changed).toContain('old line 7\n');
    expect(changed).toContain('new line 7\n');
    expect(changed.join('')).not.toContain('line 8\n');
  });
});
