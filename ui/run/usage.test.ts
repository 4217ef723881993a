import { describe, expect, it } from 'vitest';
import type { RunJob } from './runJob';
import { latencyTokens, signed, tokenText, usageByModel, usageOf, withTokens } from './usage';

describe('token usage text', () => {
  it.each([
    [412, { inputTokens: 35, outputTokens: 128 }, '412 ms · 35 → 128 tok'],
    [412, undefined, '412 ms'],
    [undefined, { inputTokens: 0, outputTokens: 7 }, '0 → 7 tok'],
    [undefined, undefined, ''],
  ])('latency %s with usage %j reads %s', (ms, usage, text) => {
    expect(latencyTokens(ms, usage)).toBe(text);
  });

  it('adds nothing to a latency text without usage', () => {
    expect(withTokens('0.41s', undefined)).toBe('0.41s');
    expect(withTokens('0.41s', { inputTokens: 5, outputTokens: 7 })).toBe('0.41s · 5 → 7 tok');
    expect(tokenText(undefined)).toBe('');
  });

  it.each([
    [
      { inputTokens: 1, outputTokens: 2 },
      { inputTokens: 1, outputTokens: 2 },
    ],
    [{ inputTokens: 1 }, undefined],
    [{ inputTokens: -1, outputTokens: 2 }, undefined],
    [{ inputTokens: 1.5, outputTokens: 2 }, undefined],
    [{ inputTokens: '1', outputTokens: 2 }, undefined],
    [null, undefined],
    [undefined, undefined],
  ])('reads the reply member %j as %j', (v, want) => {
    expect(usageOf(v)).toEqual(want);
  });
});

describe('usage per model', () => {
  it('sums the results of each model key and skips results without usage', () => {
    const job = (key: string, usage?: { inputTokens: number; outputTokens: number }): RunJob => ({
      key,
      providerId: key.split('::')[0],
      modelId: key.split('::')[1],
      status: 'completed',
      usage,
    });
    const sums = usageByModel([
      job('p::a', { inputTokens: 5, outputTokens: 7 }),
      job('p::b'),
      job('p::a', { inputTokens: 10, outputTokens: 1 }),
      job('p::c', { inputTokens: 0, outputTokens: 0 }),
    ]);
    expect([...sums.entries()]).toEqual([
      ['p::a', { inputTokens: 15, outputTokens: 8, calls: 2 }],
      ['p::c', { inputTokens: 0, outputTokens: 0, calls: 1 }],
    ]);
  });

  it('writes signed differences', () => {
    expect([signed(120), signed(-35), signed(0)]).toEqual(['+120', '−35', '±0']);
  });
});
