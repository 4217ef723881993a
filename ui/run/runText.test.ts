import { describe, expect, it } from 'vitest';
import { failUnanswered, type RunJob } from './runJob';
import {
  endpointSummary,
  progressText,
  runButtonLabel,
  runSummaryToast,
  shouldOpenCompare,
  skippedVariantsDetail,
  STOPPED,
} from './runText';

describe('run texts', () => {
  it.each([
    [true, 2, 3, 'Running…'],
    [false, 2, 3, 'Run · 2×3 = 6'],
    [false, 1, 3, 'Run'],
    [false, 3, 0, 'Run'],
  ])('running=%s V=%i M=%i reads %s', (running, v, m, label) => expect(runButtonLabel(running, v, m)).toBe(label));

  it('summarises the selection', () => {
    expect(endpointSummary(2)).toBe('Multi-model run · 2 model(s) selected');
    expect(endpointSummary(0)).toBe('Select models in the sidebar, then compose your prompt');
  });

  it.each([
    [1, '1 variant had no prompt text — running the populated ones only.'],
    [2, '2 variants had no prompt text — running the populated ones only.'],
  ])('skipped %i', (n, text) => expect(skippedVariantsDetail(n)).toBe(text));

  it.each([
    [4, 0, 2, 2, { severity: 'success', summary: 'Done', detail: '4 runs completed (2 variants × 2 models).' }],
    [3, 0, 1, 3, { severity: 'success', summary: 'Done', detail: '3 run(s) completed.' }],
    [3, 1, 1, 3, { severity: 'warn', summary: 'Finished', detail: '2 ok, 1 failed.' }],
  ])('T=%i F=%i V=%i M=%i', (t, f, v, m, toast) => expect(runSummaryToast(t, f, v, m)).toEqual(toast));

  it.each([
    [1, 0, 3, true],
    [1, 1, 3, false],
    [2, 0, 4, false],
    [1, 0, 1, false],
  ])('compare opens for V=%i F=%i T=%i: %s', (v, f, t, open) => expect(shouldOpenCompare(v, f, t)).toBe(open));
});

describe('a run in progress', () => {
  const job = (status: RunJob['status'], extra: Partial<RunJob> = {}): RunJob => ({
    key: 'p::m',
    providerId: 'p',
    modelId: 'm',
    status,
    ...extra,
  });

  it.each([
    [[], '0 of 0 done'],
    [['running', 'running'], '0 of 2 done'],
    [['completed', 'failed', 'running'], '2 of 3 done'],
  ] as const)('%j reads %s', (statuses, text) => expect(progressText(statuses.map((s) => job(s)))).toBe(text));

  it('stopping fails only the cells still waiting, keeping answers already in', () => {
    const list = [job('completed', { outputText: 'hi' }), job('running'), job('failed', { error: 'boom' })];
    expect(failUnanswered(list, STOPPED)).toEqual([list[0], job('failed', { error: 'Stopped' }), list[2]]);
  });
});
