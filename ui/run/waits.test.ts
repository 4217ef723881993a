import { describe, expect, it } from 'vitest';
import { parseWaitEvent, waitText, withoutWait, type CellWait } from './waits';

const NOW = 1_000_000;

describe('wait event', () => {
  it.each([
    [{ taskId: 't', attempt: 2, maxAttempts: 4, retryInMs: 3000, reason: 'rate_limited' }, true],
    [{ taskId: 't', attempt: 2, maxAttempts: 4, retryInMs: 0, reason: 'network' }, true],
    [{ taskId: 't', attempt: 2, maxAttempts: 4, retryInMs: 3000, reason: 'other' }, false],
    [{ taskId: 7, attempt: 2, maxAttempts: 4, retryInMs: 3000, reason: 'unavailable' }, false],
    [{ taskId: 't', attempt: '2', maxAttempts: 4, retryInMs: 3000, reason: 'unavailable' }, false],
    [{ taskId: 't', attempt: 2, maxAttempts: 4, retryInMs: -1, reason: 'unavailable' }, false],
    [null, false],
    ['t', false],
  ])('%j is a wait: %s', (payload, ok) => {
    expect(parseWaitEvent(payload, NOW) !== null).toBe(ok);
  });

  it('counts from the moment it arrived', () => {
    const parsed = parseWaitEvent(
      { taskId: 't', attempt: 3, maxAttempts: 5, retryInMs: 2500, reason: 'unavailable' },
      NOW,
    );
    expect(parsed).toEqual({
      taskId: 't',
      wait: { reason: 'unavailable', attempt: 3, maxAttempts: 5, until: NOW + 2500 },
    });
  });
});

describe('wait text', () => {
  const wait = (reason: CellWait['reason'], ms: number): CellWait => ({
    reason,
    attempt: 2,
    maxAttempts: 4,
    until: NOW + ms,
  });
  it.each([
    ['rate_limited', 3000, 0, 'Rate limited — retry in 3 s (attempt 2 of 4)'],
    ['rate_limited', 3000, 1, 'Rate limited — retry in 3 s (attempt 2 of 4)'],
    ['rate_limited', 3000, 1000, 'Rate limited — retry in 2 s (attempt 2 of 4)'],
    ['rate_limited', 2200, 0, 'Rate limited — retry in 3 s (attempt 2 of 4)'],
    ['unavailable', 3000, 0, 'Provider unavailable — retry in 3 s (attempt 2 of 4)'],
    ['network', 900, 0, 'Provider unavailable — retry in 1 s (attempt 2 of 4)'],
    ['unavailable', 1000, 5000, 'Provider unavailable — retry in 0 s (attempt 2 of 4)'],
  ] as const)('%s, %d ms, %d ms later: %s', (reason, ms, later, text) => {
    expect(waitText(wait(reason, ms), NOW + later)).toBe(text);
  });

  it('is dropped from the job when the call ends', () => {
    const job = { key: 'k', wait: wait('network', 1) };
    expect(withoutWait(job)).toEqual({ key: 'k' });
    expect('wait' in withoutWait(job)).toBe(false);
    const plain: { key: string; wait?: CellWait } = { key: 'k' };
    expect(withoutWait(plain)).toBe(plain);
  });
});
