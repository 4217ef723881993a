import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../lib/types';
import {
  addRule,
  evaluate,
  isJudging,
  judgeRequests,
  JUDGE_MODEL_REQUIRED,
  LENGTH_INTEGER,
  removeRule,
  rulesOf,
  SCHEMA_OBJECT,
  TOO_MANY_RULES,
  VALUE_REQUIRED,
  withJudgeVerdict,
} from './evaluators';

const six = JSON.stringify({
  evaluators: Array.from({ length: 6 }, (_, i) => ({ name: `r${i}`, type: 'regex', pattern: 'x' })),
});

describe('rule composer', () => {
  it.each([
    [six, { name: '', type: 'contains' as const, value: 'a' }, { severity: 'warn', message: TOO_MANY_RULES }],
    ['{}', { name: '', type: 'contains' as const, value: '  ' }, { severity: 'error', message: VALUE_REQUIRED }],
    ['{}', { name: '', type: 'minLength' as const, value: '3.5' }, { severity: 'error', message: LENGTH_INTEGER }],
    ['{}', { name: '', type: 'maxLength' as const, value: '-1' }, { severity: 'error', message: LENGTH_INTEGER }],
    ['{}', { name: '', type: 'jsonSchema' as const, value: '{"type":' }, { severity: 'error', message: SCHEMA_OBJECT }],
    ['{}', { name: '', type: 'jsonSchema' as const, value: '[1]' }, { severity: 'error', message: SCHEMA_OBJECT }],
    ['{}', { name: '', type: 'judge' as const, value: 'polite' }, { severity: 'error', message: JUDGE_MODEL_REQUIRED }],
    [
      '{}',
      { name: '', type: 'judge' as const, value: ' ', judgeModel: 'p::m' },
      { severity: 'error', message: VALUE_REQUIRED },
    ],
  ])('refuses %j', (params, draft, outcome) =>
    expect(addRule(params, draft)).toEqual({ summary: 'Evaluators', ...outcome }),
  );

  it.each(['{"temperature": 0.7, "top_p": 0.9', '[1]', '5'])(
    'refuses to add to parameters %j that are not an object, keeping them',
    (text) => {
      const out = addRule(text, { name: '', type: 'contains', value: 'a' });
      expect(out).toMatchObject({ severity: 'error', summary: 'Model parameters' });
    },
  );

  it('appends rules in their stored shapes', () => {
    let text = '{"temperature":1}';
    for (const [type, value] of [
      ['contains', 'hi'],
      ['equals', 'Yes'],
      ['regex', '^a'],
      ['minLength', '3'],
      ['maxLength', '10'],
    ] as const) {
      const out = addRule(text, { name: type === 'regex' ? ' R ' : '', type, value });
      if (!('text' in out)) throw new Error(out.message);
      text = out.text;
    }
    expect(JSON.parse(text)).toEqual({
      temperature: 1,
      evaluators: [
        { name: 'Evaluator 1', type: 'contains', text: 'hi', mode: 'contains' },
        { name: 'Evaluator 2', type: 'equals', text: 'Yes', mode: 'equals' },
        { name: 'R', type: 'regex', pattern: '^a' },
        { name: 'Evaluator 4', type: 'minLength', minLength: 3 },
        { name: 'Evaluator 5', type: 'maxLength', maxLength: 10 },
      ],
    });
    expect(text).toContain('\n  "temperature"');
  });

  it('stores the new kinds: no value, the schema as an object, the rubric with its judge', () => {
    let text = '{}';
    for (const draft of [
      { name: 'j', type: 'isJson' as const, value: '' },
      { name: 's', type: 'jsonSchema' as const, value: '{"type":"object","required":["a"]}' },
      { name: 'g', type: 'judge' as const, value: ' Is it polite? ', judgeModel: 'p1::gpt' },
    ]) {
      const out = addRule(text, draft);
      if (!('text' in out)) throw new Error(out.message);
      text = out.text;
    }
    expect(JSON.parse(text).evaluators).toEqual([
      { name: 'j', type: 'isJson' },
      { name: 's', type: 'jsonSchema', schema: { type: 'object', required: ['a'] } },
      { name: 'g', type: 'judge', rubric: 'Is it polite?', judgeModel: 'p1::gpt' },
    ]);
  });

  it('removes a rule and the member with the last one', () => {
    const two = '{"evaluators":[{"name":"a"},{"name":"b"}]}';
    const textOf = (out: ReturnType<typeof removeRule>) => ('text' in out ? out.text : out.error);
    expect(rulesOf(textOf(removeRule(two, 0)))).toEqual([{ name: 'b' }]);
    expect(JSON.parse(textOf(removeRule('{"evaluators":[{"name":"a"}],"x":1}', 0)))).toEqual({ x: 1 });
  });
});

describe('evaluation', () => {
  const one = (rule: JsonObject, reply: string | undefined) => evaluate(reply, [rule])!.results[0];

  it.each([
    [{ type: 'equals', text: 'yes' }, '  yes ', true, 'Exact match'],
    [{ type: 'equals', text: 'yes' }, 'Yes', false, 'Expected exact match'],
    [{ type: 'contains', text: 'WORLD' }, 'hello world', true, 'Contains match'],
    [{ type: 'contains', text: 'moon' }, 'hello', false, 'Missing "moon"'],
    [{ type: 'Contains', value: 'ell' }, 'hello', true, 'Contains match'],
    [{ type: 'text', mode: 'Equals', text: 'a' }, 'a', true, 'Exact match'],
    [{ type: 'text', text: 'A' }, 'bab', true, 'Contains match'],
    [{ type: 'contains' }, 'x', false, 'Missing text value'],
    [{ type: 'regex', pattern: 'HEL+' }, 'hello', true, 'Regex match'],
    [{ type: 'regex', pattern: 'HEL+', flags: '' }, 'hello', false, 'Regex did not match (HEL+)'],
    [{ type: 'regex', pattern: '(' }, 'x', false, 'Invalid regex pattern'],
    [{ type: 'regex', pattern: 'a', flags: 'zz' }, 'a', false, 'Invalid regex pattern'],
    [{ type: 'regex', pattern: ' ' }, 'a', false, 'Missing regex pattern'],
    [{ type: 'minLength', minLength: 2 }, '😀', true, 'Length >= 2'],
    [{ type: 'min_length', min: 3 }, '😀', false, 'Length below 3'],
    [{ type: 'minLength', minLength: 'abc' }, 'x', false, 'Invalid min length'],
    [{ type: 'max_length', value: 1 }, 'ab', false, 'Length above 1'],
    [{ type: 'maxLength', max: 5 }, undefined, true, 'Length <= 5'],
    [{ type: 'maxLength' }, 'x', false, 'Invalid max length'],
    [{ type: 'sentiment' }, 'x', false, 'Unsupported evaluator type: sentiment'],
    [{}, 'x', false, 'Unsupported evaluator type: unknown'],
    [{ type: 'isJson' }, ' {"a": [1, 2]} ', true, 'Valid JSON'],
    [{ type: 'isjson' }, '"text"', true, 'Valid JSON'],
    [{ type: 'isJson' }, '```json\n{"a":1}\n```', false, 'Not valid JSON'],
    [{ type: 'isJson' }, undefined, false, 'Not valid JSON'],
    [{ type: 'jsonSchema', schema: { type: 'object', required: ['a'] } }, '{"a":1}', true, 'Matches schema'],
    [
      { type: 'jsonSchema', schema: { type: 'object', required: ['a'] } },
      '{"b":1}',
      false,
      'Schema mismatch: $: missing required "a"',
    ],
    [{ type: 'jsonSchema', schema: { type: 'object' } }, 'nope', false, 'Not valid JSON'],
    [{ type: 'jsonSchema' }, '{}', false, 'Missing JSON schema'],
    [{ type: 'judge', rubric: 'polite', judgeModel: 'p::m' }, 'hi', false, 'Judging…'],
    [{ type: 'judge', judgeModel: 'p::m' }, 'hi', false, 'Missing rubric'],
    [{ type: 'judge', rubric: 'polite' }, 'hi', false, 'No judge model chosen'],
  ])('%j on %j', (rule, reply, passed, message) => {
    expect(one(rule, reply)).toMatchObject({ passed, message });
  });

  it('names rules, runs them all and needs every pass', () => {
    const out = evaluate('hello', [
      { type: 'minLength', minLength: 'x' },
      { name: 'greet', type: 'contains', text: 'he' },
    ]);
    expect(out).toEqual({
      passed: false,
      results: [
        { name: 'Evaluator 1', passed: false, message: 'Invalid min length' },
        { name: 'greet', passed: true, message: 'Contains match' },
      ],
    });
    expect(evaluate('x', [])).toBeUndefined();
  });
});

describe("rules with the run's values", () => {
  const values = { expected: 'Paris', city: 'Lyon', re: 'a+b' };
  it.each([
    [{ type: 'equals', text: '{{expected}}' }, 'Paris', true, 'Exact match'],
    [{ type: 'equals', text: '{{ expected }}' }, 'paris', false, 'Expected exact match'],
    [{ type: 'contains', value: 'not {city}' }, 'It is not Lyon.', true, 'Contains match'],
    [{ type: 'contains', text: '{{missing}}x' }, 'abc', false, 'Missing "x"'],
    [{ type: 'regex', pattern: '^{{re}}$' }, 'aaab', true, 'Regex match'],
    [{ type: 'equals', text: '{{expected}}' }, '', false, 'Expected exact match'],
  ])('%j on %j', (rule, reply, passed, message) => {
    expect(evaluate(reply, [rule], values)!.results[0]).toMatchObject({ passed, message });
  });

  it('leaves braces alone without values (a run over nothing but the form still passes its values)', () => {
    expect(evaluate('{{expected}}', [{ type: 'equals', text: '{{expected}}' }])!.passed).toBe(true);
  });
});

describe('judged rules', () => {
  const rules: JsonObject[] = [
    { name: 'has', type: 'contains', text: 'a' },
    { name: 'tone', type: 'judge', rubric: 'Mentions {{city}} politely', judgeModel: 'p::judge' },
    { name: 'form', type: 'judge', rubric: 'Short', judgeModel: 'p::other' },
  ];

  it('waits for every judge, then takes their verdicts into the overall one', () => {
    const first = evaluate('a reply', rules, { city: 'Oslo' })!;
    expect(first.passed).toBe(false);
    expect(isJudging(first)).toBe(true);
    expect(judgeRequests(first, rules, { city: 'Oslo' })).toEqual([
      { index: 1, rubric: 'Mentions Oslo politely', judgeModel: 'p::judge' },
      { index: 2, rubric: 'Short', judgeModel: 'p::other' },
    ]);
    const one = withJudgeVerdict(first, 1, { passed: true, message: 'Polite' });
    expect(one.passed).toBe(false);
    expect(isJudging(one)).toBe(true);
    const both = withJudgeVerdict(one, 2, { passed: true, message: 'Short enough' });
    expect(both).toEqual({
      passed: true,
      results: [
        { name: 'has', passed: true, message: 'Contains match' },
        { name: 'tone', passed: true, message: 'Polite' },
        { name: 'form', passed: true, message: 'Short enough' },
      ],
    });
    expect(isJudging(both)).toBe(false);
    expect(withJudgeVerdict(both, 2, { passed: false, message: 'Too long' }).passed).toBe(false);
  });

  it('asks no judge when the rule is incomplete or there are no rules', () => {
    const out = evaluate('x', [{ type: 'judge', rubric: 'r' }]);
    expect(judgeRequests(out, [{ type: 'judge', rubric: 'r' }])).toEqual([]);
    expect(judgeRequests(undefined, [])).toEqual([]);
  });
});
