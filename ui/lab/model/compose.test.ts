import { describe, expect, it } from 'vitest';
import {
  composeProposals,
  composeReady,
  composeRequest,
  composeTargetsLine,
  OUTPUT_FORMATS,
  type Proposal,
} from './compose';

describe('composeRequest', () => {
  it.each<[string, string, object]>([
    ['blank tone is left out', '   ', { outputFormat: 'markdown' }],
    ['tone is trimmed', '  casual ', { tone: 'casual', outputFormat: 'markdown' }],
  ])('%s', (_name, tone, constraints) => {
    expect(
      composeRequest({ task: ' Summarise \n', tone, format: 'markdown', targetLabels: ['OA::gpt-4o', 'An::claude'] }),
    ).toEqual({
      operation: 'metaprompt',
      input: { taskDescription: ' Summarise \n', targetModels: ['OA::gpt-4o', 'An::claude'], constraints },
    });
  });

  it('offers the four formats', () => {
    expect(OUTPUT_FORMATS.map((f) => `${f.value}:${f.label}`)).toEqual([
      'text:Text',
      'markdown:Markdown',
      'list:List',
      'json:JSON',
    ]);
  });
});

describe('composeProposals', () => {
  const first = 'p1::gpt-4o';
  it.each<[string, Record<string, unknown>, string | undefined, Proposal[]]>([
    ['only prompt: the first selected key', { prompt: 'Do X' }, first, [{ modelCode: first, prompt: 'Do X' }]],
    [
      'only prompt, nothing selected: default',
      { prompt: 'Do X' },
      undefined,
      [{ modelCode: 'default', prompt: 'Do X' }],
    ],
    [
      'perModelPrompts: entries without a prompt dropped',
      {
        perModelPrompts: [
          { modelCode: 'a', prompt: 'A', rationale: 'why' },
          { modelCode: 'b' },
          { modelCode: 'c', prompt: 'C', rationale: 3 },
        ],
        prompt: 'ignored',
      },
      first,
      [
        { modelCode: 'a', prompt: 'A', rationale: 'why' },
        { modelCode: 'c', prompt: 'C' },
      ],
    ],
    [
      'perModelPrompts wins even when it yields nothing',
      { perModelPrompts: [{ prompt: 'no code' }, 'junk'], variants: [{ modelCode: 'v', prompt: 'V' }] },
      first,
      [],
    ],
    [
      'variants when perModelPrompts is not a list',
      { perModelPrompts: {}, variants: [{ modelCode: 'v', prompt: 'V' }] },
      first,
      [{ modelCode: 'v', prompt: 'V' }],
    ],
    [
      'perModel object: member names are the codes',
      { perModel: { 'x::1': { prompt: 'P1', rationale: 'R' }, 'x::2': { rationale: 'no prompt' }, 'x::3': 'bare' } },
      first,
      [{ modelCode: 'x::1', prompt: 'P1', rationale: 'R' }],
    ],
    [
      'perModel as a list is not the object shape',
      { perModel: [{ prompt: 'P' }], prompt: 'Fallback' },
      first,
      [{ modelCode: first, prompt: 'Fallback' }],
    ],
    ['nothing usable', { text: 'hello' }, first, []],
    ['empty result', {}, first, []],
  ])('%s', (_name, result, firstKey, want) => {
    expect(composeProposals(result, firstKey)).toEqual(want);
  });
});

describe('compose screen rules', () => {
  it.each<[string, number, boolean, boolean]>([
    ['task', 1, false, true],
    ['  ', 1, false, false],
    ['task', 0, false, false],
    ['task', 2, true, false],
  ])('ready(%j, %i models, busy %s) = %s', (task, n, busy, want) => {
    expect(composeReady(task, n, busy)).toBe(want);
  });

  it('warns without models and names them otherwise', () => {
    expect(composeTargetsLine([])).toEqual({
      warning: true,
      text: 'Select at least one model in the sidebar before generating.',
    });
    expect(composeTargetsLine(['A::1', 'B::2'])).toEqual({ warning: false, text: 'A::1, B::2' });
  });
});
