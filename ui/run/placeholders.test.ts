import { describe, expect, it } from 'vitest';
import { compilePrompt, detectPlaceholders, withDetectedNames } from './placeholders';

describe('placeholders', () => {
  it.each([
    ['Hi {{ name }} and {name}', ['name']],
    ['{b} then {{a}} and {{ b }} and {c d} {{x-y}}', ['a', 'b']],
    ['{{ first_1 }}{second}', ['first_1', 'second']],
    ['none here { }', []],
  ])('detects in %s', (text, names) => expect(detectPlaceholders(text)).toEqual(names));

  it.each([
    ['Hi {{ name }} and {name}!', { name: 'Ann' }, 'Hi Ann and Ann!'],
    ['Hi {{ name }} and {name}!', {}, 'Hi  and !'],
    ['{{outer}}', { outer: 'say {inner}', inner: 'hello' }, 'say hello'],
    ['{{ spaced }} { notname }', { spaced: 's' }, 's { notname }'],
  ])('compiles %s with %j', (text, values, out) => expect(compilePrompt(text, values)).toBe(out));

  it('keeps values of names no longer detected', () => {
    expect(withDetectedNames({ old: 'x' }, ['fresh'])).toEqual({ old: 'x', fresh: '' });
    const same = { a: '1' };
    expect(withDetectedNames(same, ['a'])).toBe(same);
  });
});
