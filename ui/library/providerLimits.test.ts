import { describe, expect, it } from 'vitest';
import { limitTexts, MAX_ATTEMPTS_MESSAGE, MAX_PARALLEL_MESSAGE, parseLimits } from './providerLimits';

describe('provider limits', () => {
  it.each([
    ['16', '4', { maxParallelRequests: 16, maxAttempts: 4 }],
    [' 1 ', '10', { maxParallelRequests: 1, maxAttempts: 10 }],
    ['64', '1', { maxParallelRequests: 64, maxAttempts: 1 }],
    ['0', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['65', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['2.5', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['-3', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['1e1', '4', { error: MAX_PARALLEL_MESSAGE }],
    ['8', '0', { error: MAX_ATTEMPTS_MESSAGE }],
    ['8', '11', { error: MAX_ATTEMPTS_MESSAGE }],
    ['8', 'four', { error: MAX_ATTEMPTS_MESSAGE }],
  ])('"%s" and "%s" give %j', (parallel, attempts, expected) => {
    expect(parseLimits(parallel, attempts)).toEqual(expected);
  });

  it('prefills the stored limits, or the defaults for a new provider or one stored without them', () => {
    expect(limitTexts(null)).toEqual({ parallel: '16', attempts: '4' });
    expect(limitTexts({})).toEqual({ parallel: '16', attempts: '4' });
    expect(limitTexts({ max_parallel_requests: 3, max_attempts: 7 })).toEqual({ parallel: '3', attempts: '7' });
  });
});
