import { describe, expect, it } from 'vitest';
import { endpointSummary, runButtonLabel, runSummaryToast, shouldOpenCompare, skippedVariantsDetail } from './runText';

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
