import { describe, expect, it } from 'vitest';
import { parseStreamReplies } from './streamReplies';

describe('stored "Stream replies"', () => {
  it.each([
    [null, true],
    ['true', true],
    ['false', false],
    ['garbage', true],
  ])('%j reads as %s', (stored, on) => {
    expect(parseStreamReplies(stored)).toBe(on);
  });
});
