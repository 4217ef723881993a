import { describe, expect, it } from 'vitest';
import type { RunJob } from './runJob';
import { STOPPED } from './runText';
import {
  firstTokenOf,
  foldDelta,
  parseDeltaEvent,
  settleStream,
  streamShown,
  streamsReplies,
  withFirstToken,
} from './streaming';

describe('which calls stream', () => {
  it.each([
    [true, 'openai-compatible', true],
    [true, 'anthropic', true],
    [true, 'gemini', true],
    [true, 'cohere', true],
    [true, 'fal', false],
    [true, undefined, false],
    [false, 'openai-compatible', false],
  ] as const)('wanted %s, family %s: %s', (wanted, family, streams) => {
    expect(streamsReplies(wanted, family)).toBe(streams);
  });
});

describe('delta event', () => {
  it.each([
    [
      { taskId: 't', text: 'Hel' },
      { taskId: 't', text: 'Hel' },
    ],
    [
      { taskId: 't', text: '' },
      { taskId: 't', text: '' },
    ],
    [{ taskId: 't', text: 5 }, null],
    [{ taskId: 3, text: 'x' }, null],
    [{ text: 'x' }, null],
    ['t', null],
    [null, null],
  ])('%j parses to %j', (payload, parsed) => {
    expect(parseDeltaEvent(payload)).toEqual(parsed);
  });
});

describe('folding deltas into cells', () => {
  it('keeps each cell its own text in arrival order and ignores calls that are not out', () => {
    const streamed = new Map<string, string>();
    const tasks = new Map([
      ['t1', 'cellA'],
      ['t2', 'cellB'],
    ]);
    const fold = (payload: unknown) => foldDelta(streamed, tasks, payload);

    expect(fold({ taskId: 't1', text: 'The ' })).toEqual({ cell: 'cellA', patch: { partialText: 'The ' } });
    expect(fold({ taskId: 't2', text: 'Un' })).toEqual({ cell: 'cellB', patch: { partialText: 'Un' } });
    expect(fold({ taskId: 'elsewhere', text: 'noise' })).toBeNull();
    expect(fold({ taskId: 't1', text: '' })).toBeNull();
    expect(fold({ taskId: 't1', text: 'quick ' })).toEqual({ cell: 'cellA', patch: { partialText: 'The quick ' } });
    expect(fold('garbage')).toBeNull();

    // Answered: a late delta of the call must not change the cell again.
    tasks.delete('t1');
    expect(fold({ taskId: 't1', text: 'late' })).toBeNull();
    expect(fold({ taskId: 't2', text: 'o' })).toEqual({ cell: 'cellB', patch: { partialText: 'Uno' } });
    expect(Object.fromEntries(streamed)).toEqual({ cellA: 'The quick ', cellB: 'Uno' });
  });
});

describe('the answer over the streamed text', () => {
  it.each<[string, Partial<RunJob>, string | undefined, Partial<RunJob>]>([
    [
      'a completed reply replaces it',
      { status: 'completed', outputText: 'The whole reply' },
      'The who',
      { status: 'completed', outputText: 'The whole reply', partialText: undefined },
    ],
    [
      'a broken stream keeps it',
      { status: 'failed', error: 'Network error: connection reset' },
      'The who',
      { status: 'failed', error: 'Network error: connection reset', partialText: 'The who' },
    ],
    [
      'a failure before any text has none',
      { status: 'failed', error: 'chat failed (500): x' },
      undefined,
      {
        status: 'failed',
        error: 'chat failed (500): x',
      },
    ],
  ])('%s', (_, patch, streamed, settled) => {
    expect(settleStream(patch, streamed)).toEqual(settled);
  });
});

describe('time to first token', () => {
  it.each([
    [320, 320],
    [0, 0],
    [12.5, undefined],
    [-1, undefined],
    ['320', undefined],
    [undefined, undefined],
  ])('%j reads as %j', (v, ms) => {
    expect(firstTokenOf(v)).toBe(ms);
  });

  it.each([
    ['2.40s', 320, 'first token 320 ms · 2.40s'],
    ['2400 ms', 0, 'first token 0 ms · 2400 ms'],
    ['2.40s', undefined, '2.40s'],
    ['', 320, 'first token 320 ms'],
  ])('%j with %j gives %j', (latency, ms, text) => {
    expect(withFirstToken(latency, ms)).toBe(text);
  });
});

describe('what a cell shows of its stream', () => {
  const job = (j: Partial<RunJob>) => ({ status: 'running' as const, ...j });
  it.each<[string, Parameters<typeof streamShown>[0], ReturnType<typeof streamShown>]>([
    ['text arriving', job({ partialText: 'Hel' }), { kind: 'growing', text: 'Hel' }],
    ['nothing yet', job({}), null],
    ['stopped', job({ status: 'failed', error: STOPPED, partialText: 'Hel' }), { kind: 'stopped', text: 'Hel' }],
    ['stopped before text', job({ status: 'failed', error: STOPPED }), null],
    ['broken', job({ status: 'failed', error: 'Network error', partialText: 'Hel' }), { kind: 'broken', text: 'Hel' }],
    ['completed', job({ status: 'completed', outputText: 'Hello', partialText: 'Hel' }), null],
    ['no result', undefined, null],
  ])('%s', (_, j, shown) => {
    expect(streamShown(j)).toEqual(shown);
  });
});
