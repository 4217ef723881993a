import { describe, expect, it } from 'vitest';
import { canRetryFailed, failedCells, retryJobs } from './retryFailed';
import { cellKey, failUnanswered, type RunJob } from '../../run/runJob';

const job = (variantId: string, key: string, status: RunJob['status'], extra: Partial<RunJob> = {}): RunJob => ({
  key,
  providerId: key.split('::')[0],
  modelId: key.split('::')[1],
  variantId,
  status,
  ...extra,
});

const run: RunJob[] = [
  job('v1', 'p::a', 'completed', { outputText: 'kept', latencyMs: 12, usage: { inputTokens: 1, outputTokens: 2 } }),
  job('v1', 'p::b', 'failed', { error: 'chat failed (429 Too Many Requests): slow down', latencyMs: 3 }),
  job('v2', 'p::a', 'failed', { error: 'Stopped' }),
  job('v2', 'p::b', 'completed', { outputText: 'also kept' }),
];

describe('Retry failed', () => {
  it('names only the failed cells, in order', () => {
    expect(failedCells(run)).toEqual([cellKey('v1', 'p::b'), cellKey('v2', 'p::a')]);
  });

  it('runs the failed cells again from scratch and leaves answered cells untouched', () => {
    const next = retryJobs(run);
    expect(next[0]).toBe(run[0]);
    expect(next[3]).toBe(run[3]);
    expect(next[1]).toEqual({ key: 'p::b', providerId: 'p', modelId: 'b', variantId: 'v1', status: 'running' });
    expect(next[2]).toEqual({ key: 'p::a', providerId: 'p', modelId: 'a', variantId: 'v2', status: 'running' });
  });

  it('keeps the row and sample of a failed cell, so the retry lands in the same cell', () => {
    const row = { rowId: 'r7', rowIndex: 6, rowValues: { q: 'x' }, sample: 2 };
    const [next] = retryJobs([job('v1', 'p::a', 'failed', { ...row, error: 'boom' })]);
    expect(next).toEqual({ key: 'p::a', providerId: 'p', modelId: 'a', variantId: 'v1', status: 'running', ...row });
    expect(failedCells([job('v1', 'p::a', 'failed', row), job('v1', 'p::a', 'failed', { ...row, sample: 3 })])).toEqual(
      [cellKey('v1', 'p::a', 'r7', 2), cellKey('v1', 'p::a', 'r7', 3)],
    );
  });

  it.each([
    [run, false, true, true],
    [run, true, true, false],
    [run, false, false, false],
    [run.filter((j) => j.status === 'completed'), false, true, false],
    [[], false, true, false],
  ])('offered for %# (running %s, last run %s): %s', (jobs, running, fromLastRun, offered) => {
    expect(canRetryFailed(jobs, running, fromLastRun)).toBe(offered);
  });

  it('a stopped cell loses its wait text', () => {
    const waiting = job('v1', 'p::a', 'running', {
      wait: { reason: 'rate_limited', attempt: 2, maxAttempts: 4, until: 0 },
    });
    const [stopped] = failUnanswered([waiting], 'Stopped');
    expect(stopped).toEqual(job('v1', 'p::a', 'failed', { error: 'Stopped' }));
    expect('wait' in stopped).toBe(false);
  });
});
