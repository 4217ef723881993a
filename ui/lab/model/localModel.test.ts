import { describe, expect, it } from 'vitest';
import type { JsonObject } from './answer';
import { coachSuggestions } from './coach';
import { composeProposals } from './compose';
import { answerFromReply, labMessages, runOnModel, UNKNOWN_OPERATION, type ChatInvokeInput } from './localModel';
import { optimizeSuggestion } from './optimize';
import { translatedText } from './translate';
import { variationsAnswer } from './variations';

/** The JSON object an instruction shows after "Answer as", read with balanced braces. */
function exampleAnswer(system: string): JsonObject {
  const start = system.indexOf('{', system.indexOf('Answer as'));
  let depth = 0;
  let inString = false;
  for (let i = start; i < system.length; i++) {
    const c = system[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return JSON.parse(system.slice(start, i + 1)) as JsonObject;
  }
  throw new Error('no example answer in: ' + system);
}

// Each dialog's reader must find something in the very shape its instruction asks the model for.
const readers: Array<[string, (result: JsonObject) => number]> = [
  ['metaprompt', (r) => composeProposals(r, 'p1::m').length],
  ['optimize', (r) => (optimizeSuggestion(r) ? 1 : 0)],
  ['optimize-for-cohort', (r) => (optimizeSuggestion(r) ? 1 : 0)],
  ['refine', (r) => (optimizeSuggestion(r) ? 1 : 0)],
  ['coach', (r) => coachSuggestions(r).filter((s) => s.prompt).length],
  ['translate-syntax', (r) => (translatedText(r, 'openai') ? 1 : 0)],
  ['vary', (r) => variationsAnswer(r).length],
];

describe('instructions for a saved model', () => {
  it.each(readers)('%s asks for an answer its dialog reads', (operation, read) => {
    const messages = labMessages(operation, { currentPrompt: 'Summarise {{text}}' })!;
    expect(messages.map((m) => m.role)).toEqual(['system', 'user']);
    expect(messages[0].content).toContain('exactly one JSON object');
    expect(read(exampleAnswer(messages[0].content))).toBe(1);
  });

  it('sends the request itself as the user message', () => {
    const input = {
      currentPrompt: 'Hi "there"\n{{name}}',
      variations: [{ name: 'short', instruction: 'fewer words' }],
    };
    const messages = labMessages('vary', input)!;
    expect(JSON.parse(messages[1].content)).toEqual(input);
  });

  it.each(['explain', 'auto-tag', 'constructor', ''])('has no instruction for %j', (operation) => {
    expect(labMessages(operation, {})).toBeNull();
  });
});

describe('reading the reply', () => {
  it.each<[string, string, JsonObject]>([
    ['bare JSON', '{"translatedPrompt":"T"}', { translatedPrompt: 'T' }],
    ['fenced JSON', '```json\n{"translatedPrompt":"T"}\n```', { translatedPrompt: 'T' }],
    ['prose around it', 'Sure! Here it is: {"a":{"b":1}} Hope it helps.', { a: { b: 1 } }],
    ['the service envelope', '{"result":{"suggestedPrompt":"S"}}', { suggestedPrompt: 'S' }],
    ['an envelope beside other members', '{"result":{"x":1},"y":2}', { result: { x: 1 }, y: 2 }],
    ['nonsense', 'I cannot help with that.', {}],
    ['a list', '[{"prompt":"p"}]', {}],
    ['broken JSON', '{"prompt": "p"', {}],
    ['nothing', '', {}],
  ])('%s', (_, text, want) => {
    expect(answerFromReply(text)).toEqual(want);
  });
});

describe('running on a saved model', () => {
  const calls: ChatInvokeInput[] = [];
  const answering = (text: string) => ({
    chat: (input: ChatInvokeInput) => {
      calls.push(input);
      return Promise.resolve({ text, latency_ms: 42 });
    },
  });

  it('calls the model named by the key and answers like the service', async () => {
    calls.length = 0;
    const outcome = await runOnModel(
      answering('{"variants":[{"name":"short","prompt":"P"}]}'),
      'prov-1::org/model::v2',
      'vary',
      { currentPrompt: 'x' },
    );
    expect(outcome).toEqual({
      kind: 'success',
      operation: 'vary',
      result: { variants: [{ name: 'short', prompt: 'P' }] },
      latencyMs: 42,
    });
    expect(calls).toHaveLength(1);
    expect(calls[0]).toMatchObject({ providerId: 'prov-1', modelId: 'org/model::v2', parameters: {} });
    expect(calls[0].messages[0].role).toBe('system');
  });

  it('turns nonsense into an empty result, so the dialog shows its own message', async () => {
    const outcome = await runOnModel(answering('no idea'), 'p::m', 'coach', { currentPrompt: 'x' });
    expect(outcome).toMatchObject({ kind: 'success', result: {} });
  });

  it.each<[string, string, unknown, string]>([
    [
      'a failed call',
      'p::m',
      'chat failed (500 Internal Server Error): boom',
      'chat failed (500 Internal Server Error): boom',
    ],
    ['a broken key', 'no-separator', null, 'Invalid model key: no-separator'],
  ])('reports %s as an error', async (_, key, failure, message) => {
    const deps = { chat: () => Promise.reject(failure) };
    expect(await runOnModel(deps, key, 'coach', {})).toEqual({ kind: 'error', message });
  });

  it('refuses an operation it has no instruction for without calling the model', async () => {
    calls.length = 0;
    expect(await runOnModel(answering('{}'), 'p::m', 'auto-tag', {})).toEqual({
      kind: 'error',
      message: UNKNOWN_OPERATION,
    });
    expect(calls).toHaveLength(0);
  });
});
