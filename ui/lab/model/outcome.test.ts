import { describe, expect, it } from 'vitest';
import {
  LAB_ASSISTANT_OPERATIONS,
  outcomeEffect,
  outcomeFromFailure,
  outcomeFromReply,
  runLabOperation,
  type LabAssistantOutcome,
  type LabAssistantReply,
  type LabRunDeps,
} from './outcome';

describe('outcomeFromReply', () => {
  it.each<[string, LabAssistantReply, LabAssistantOutcome]>([
    [
      '422 with message and code',
      { status: 422, body: { message: 'Prompt too long', code: 'PROMPT_TOO_LONG' } },
      { kind: 'error', status: 422, message: 'Prompt too long', code: 'PROMPT_TOO_LONG' },
    ],
    [
      '500 without JSON',
      { status: 500, body: null },
      { kind: 'error', status: 500, message: 'Lab Assistant call failed (HTTP 500)' },
    ],
    [
      'a message that is not a text is replaced, a code that is not a text left out',
      { status: 503, body: { message: 42, code: 7 } },
      { kind: 'error', status: 503, message: 'Lab Assistant call failed (HTTP 503)' },
    ],
    [
      '3xx is outside 2xx',
      { status: 302, body: {} },
      { kind: 'error', status: 302, message: 'Lab Assistant call failed (HTTP 302)' },
    ],
    ['401', { status: 401, body: { message: 'expired' } }, { kind: 'unauthenticated' }],
    [
      '2xx without result',
      { status: 200, body: { latencyMs: 12 } },
      { kind: 'success', operation: 'coach', result: {}, latencyMs: 12 },
    ],
    ['2xx that is not JSON', { status: 204, body: null }, { kind: 'success', operation: 'coach', result: {} }],
    [
      'full success',
      {
        status: 200,
        body: { operation: 'coach', result: { suggestions: [] }, latencyMs: 850, labAssistantInteractionId: 'lai-1' },
      },
      {
        kind: 'success',
        operation: 'coach',
        result: { suggestions: [] },
        latencyMs: 850,
        labAssistantInteractionId: 'lai-1',
      },
    ],
    [
      'odd members: operation made text, list result, text latency, numeric id',
      { status: 201, body: { operation: 7, result: ['x'], latencyMs: '5', labAssistantInteractionId: 9 } },
      { kind: 'success', operation: '7', result: {} },
    ],
  ])('%s', (_name, reply, want) => {
    expect(outcomeFromReply('coach', reply)).toEqual(want);
  });
});

describe('outcomeFromFailure', () => {
  it.each<[unknown, string]>([
    ['Network error: connection refused', 'Network error: connection refused'],
    [{ message: 'boxed' }, 'boxed'],
    [new Error('thrown'), 'thrown'],
    ['', 'Network error'],
    [undefined, 'Network error'],
    [{}, 'Network error'],
  ])('%o', (e, message) => {
    expect(outcomeFromFailure(e)).toEqual({ kind: 'error', message });
  });
});

function deps(tokens: Array<string | null>, replies: Array<LabAssistantReply | Error>, refreshOk = true) {
  const calls: Array<[string, string, unknown]> = [];
  let refreshes = 0;
  let stored = tokens[0];
  const d: LabRunDeps = {
    accessToken: () => stored,
    invoke: async (token, op, body) => {
      calls.push([token, op, body]);
      const r = replies.shift();
      if (!r) throw new Error('no reply scripted');
      if (r instanceof Error) throw r.message;
      return r;
    },
    refresh: async () => {
      refreshes++;
      if (refreshOk) stored = tokens[1];
      return refreshOk;
    },
  };
  return { d, calls, refreshCount: () => refreshes };
}

const ok: LabAssistantReply = { status: 200, body: { result: { prompt: 'p' } } };
const unauthorized: LabAssistantReply = { status: 401, body: null };

describe('runLabOperation', () => {
  it('without a stored token calls nothing', async () => {
    for (const token of [null, '']) {
      const { d, calls } = deps([token], [ok]);
      expect(await runLabOperation(d, 'coach', {})).toEqual({ kind: 'unauthenticated' });
      expect(calls).toEqual([]);
    }
  });

  it('passes token, operation and input as they are', async () => {
    const { d, calls } = deps(['tok-1'], [ok]);
    const out = await runLabOperation(d, 'vary', { currentPrompt: 'x' });
    expect(out).toEqual({ kind: 'success', operation: 'vary', result: { prompt: 'p' } });
    expect(calls).toEqual([['tok-1', 'vary', { currentPrompt: 'x' }]]);
  });

  it('401, a renewed session and 200 succeed with the new token', async () => {
    const { d, calls, refreshCount } = deps(['old', 'new'], [unauthorized, ok]);
    expect((await runLabOperation(d, 'coach', {})).kind).toBe('success');
    expect(calls.map((c) => c[0])).toEqual(['old', 'new']);
    expect(refreshCount()).toBe(1);
  });

  it.each<[string, Parameters<typeof deps>, LabAssistantOutcome, number]>([
    [
      'a second 401 is unauthenticated',
      [
        ['old', 'new'],
        [unauthorized, unauthorized],
      ],
      { kind: 'unauthenticated' },
      2,
    ],
    ['a failed renewal keeps the first reply', [['old', 'new'], [unauthorized], false], { kind: 'unauthenticated' }, 1],
    [
      'a renewal that stores no token keeps the first reply',
      [['old', null], [unauthorized]],
      { kind: 'unauthenticated' },
      1,
    ],
    [
      'a retry that fails to run is an error',
      [
        ['old', 'new'],
        [unauthorized, new Error('Network error: reset')],
      ],
      { kind: 'error', message: 'Network error: reset' },
      2,
    ],
    [
      'a retry that answers 422 is that error',
      [
        ['old', 'new'],
        [unauthorized, { status: 422, body: { message: 'Nope', code: 'X' } }],
      ],
      { kind: 'error', status: 422, message: 'Nope', code: 'X' },
      2,
    ],
    [
      'a first call that fails to run is an error',
      [['t'], [new Error('Network error: down')]],
      { kind: 'error', message: 'Network error: down' },
      1,
    ],
  ])('%s', async (_name, args, want, callCount) => {
    const { d, calls } = deps(...args);
    expect(await runLabOperation(d, 'coach', {})).toEqual(want);
    expect(calls.length).toBe(callCount);
  });
});

describe('operations and effects', () => {
  it('lists the ten names in order', () => {
    expect(LAB_ASSISTANT_OPERATIONS).toEqual([
      'metaprompt',
      'coach',
      'optimize',
      'optimize-for-cohort',
      'refine',
      'translate-syntax',
      'vary',
      'explain',
      'auto-name',
      'auto-tag',
    ]);
  });

  it('sends unauthenticated to sign-in, errors to the box, success to the dialog', () => {
    expect(outcomeEffect({ kind: 'unauthenticated' })).toEqual({ kind: 'sign-in-and-close' });
    expect(outcomeEffect({ kind: 'error', message: 'm', status: 422 })).toEqual({ kind: 'show-error', message: 'm' });
    expect(outcomeEffect({ kind: 'success', operation: 'coach', result: {} })).toEqual({ kind: 'own' });
  });
});
