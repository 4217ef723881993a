import { describe, expect, it } from 'vitest';
import type { JsonObject } from '../lib/types';
import { addRule, evaluate, LENGTH_INTEGER, removeRule, rulesOf, TOO_MANY_RULES, VALUE_REQUIRED } from './evaluators';

const six = JSON.stringify({
  evaluators: Array.from({ length: 6 }, (_, i) => ({ name: `r${i}`, type: 'regex', pattern: 'x' })),
});

describe('rule composer', () => {
  it.each([
    [six, { name: '', type: 'contains' as const, value: 'a' }, { severity: 'warn', message: TOO_MANY_RULES }],
    ['{}', { name: '', type: 'contains' as const, value: '  ' }, { severity: 'error', message: VALUE_REQUIRED }],
    ['{}', { name: '', type: 'minLength' as const, value: '3.5' }, { severity: 'error', message: LENGTH_INTEGER }],
    ['{}', { name: '', type: 'maxLength' as const, value: '-1' }, { severity: 'error', message: LENGTH_INTEGER }],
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
