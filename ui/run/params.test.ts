import { describe, expect, it } from 'vitest';
import {
  commitSeed,
  EFFORT_SPELLINGS,
  effortView,
  paramsFieldError,
  parseRunParams,
  SEED_ERROR,
  seedView,
  setEffort,
  type ParamsEdit,
} from './params';

const textOf = (out: ParamsEdit) => ('text' in out ? out.text : out.error);

describe('seed and effort', () => {
  it.each([
    ['{"seed": 41.9}', '41'],
    ['{"seed": "7"}', ''],
    ['[1]', ''],
    ['not json', ''],
  ])('seed view of %s', (text, view) => expect(seedView(text)).toBe(view));

  it.each([
    ['{"reasoningEffort": " HIGH "}', 'high'],
    ['{"reasoning_effort": "low"}', 'low'],
    ['{"reasoning": {"effort": "medium"}}', 'medium'],
    ['{"reasoningEffort": "max"}', ''],
    ['{"reasoningEffort": null, "reasoning_effort": "low"}', 'low'],
    ['{"reasoning": "on"}', ''],
  ])('effort view of %s', (text, view) => expect(effortView(text)).toBe(view));

  it('writes the effort in every spelling of the table', () => {
    expect(EFFORT_SPELLINGS.map((s) => s.join('.'))).toEqual([
      'reasoningEffort',
      'reasoning_effort',
      'reasoning.effort',
    ]);
    const set = JSON.parse(textOf(setEffort('{}', 'medium')));
    for (const path of EFFORT_SPELLINGS) {
      expect(path.reduce<unknown>((v, k) => (v as Record<string, unknown>)[k], set)).toBe('medium');
    }
  });

  it.each([
    [
      'a reasoning that is no object, set',
      '{"reasoning":"on"}',
      'low',
      { reasoning: { effort: 'low' }, reasoningEffort: 'low', reasoning_effort: 'low' },
    ],
    ['a reasoning that is no object, cleared', '{"reasoning":"on","reasoningEffort":"low"}', '', { reasoning: 'on' }],
    ['an empty reasoning object, cleared', '{"reasoning":{},"reasoning_effort":"high"}', '', {}],
  ] as const)('effort on %s', (_name, text, effort, want) => {
    expect(JSON.parse(textOf(setEffort(text, effort)))).toEqual(want);
  });

  it.each([
    ['3.5', { summary: 'Seed', error: SEED_ERROR }],
    ['-1', { summary: 'Seed', error: SEED_ERROR }],
    ['42', { text: '{\n  "temperature": 0.2,\n  "seed": 42\n}' }],
    ['', { text: '{\n  "temperature": 0.2\n}' }],
  ])('commits seed %s', (field, outcome) => {
    expect(commitSeed('{"temperature":0.2,"seed":1}', field)).toEqual(outcome);
  });

  it('sets effort in three places and removes it cleanly', () => {
    const set = JSON.parse(textOf(setEffort('{"reasoning":{"summary":"auto"}}', 'high')));
    expect(set).toEqual({
      reasoning: { summary: 'auto', effort: 'high' },
      reasoningEffort: 'high',
      reasoning_effort: 'high',
    });
    expect(JSON.parse(textOf(setEffort(JSON.stringify(set), '')))).toEqual({ reasoning: { summary: 'auto' } });
    expect(JSON.parse(textOf(setEffort('{"reasoning":{"effort":"low"},"reasoningEffort":"low"}', '')))).toEqual({});
  });

  const UNCLOSED = '{"temperature": 0.7, "top_p": 0.9';
  const COMPACT = '{"temperature":0.7,"seed":3,"reasoningEffort":"low"}';
  it.each([
    // A control left as it was writes nothing: typed text survives, parsing or not, compact or not.
    ['seed left empty on unparsed text', () => commitSeed(UNCLOSED, ''), { text: UNCLOSED }],
    ['seed left as shown on compact text', () => commitSeed(COMPACT, ' 3 '), { text: COMPACT }],
    ['effort chosen again', () => setEffort(COMPACT, 'low'), { text: COMPACT }],
    ['effort cleared on unparsed text', () => setEffort(UNCLOSED, ''), { text: UNCLOSED }],
    ['seed removed when absent', () => commitSeed('{"a":1}', ''), { text: '{"a":1}' }],
    // A real change to text that does not parse is refused, never applied to an empty object.
    ['seed set on unparsed text', () => commitSeed(UNCLOSED, '4'), { summary: 'Model parameters' }],
    ['effort set on unparsed text', () => setEffort(UNCLOSED, 'high'), { summary: 'Model parameters' }],
    [
      'seed set on an array',
      () => commitSeed('[1]', '4'),
      { summary: 'Model parameters', error: 'Must be a JSON object' },
    ],
  ])('%s', (_, edit, outcome) => expect(edit()).toMatchObject(outcome));
});

describe('run parameters', () => {
  it.each([
    ['', { value: {} }],
    ['[]', { value: [] }],
    ['5', { error: 'Must be a JSON object' }],
    ['null', { error: 'Must be a JSON object' }],
  ])('%s', (text, outcome) => expect(parseRunParams(text)).toEqual(outcome));

  it('reports the parser message', () => {
    const out = parseRunParams('{bad');
    expect('error' in out && out.error.length > 0).toBe(true);
  });
});

describe('the parameters field', () => {
  it.each([
    ['', null],
    ['{"temperature": 0.2}', null],
    ['[1, 2]', null],
    ['42', 'Must be a JSON object'],
    ['null', 'Must be a JSON object'],
  ])('%j marks: %s', (text, error) => expect(paramsFieldError(text)).toBe(error));

  it("names a parse failure as invalid JSON with the parser's words", () => {
    expect(paramsFieldError('{"temperature": }')).toMatch(/^Invalid JSON: \S/);
  });
});
