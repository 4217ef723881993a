import { describe, expect, it } from 'vitest';
import { commitSeed, effortView, parseRunParams, SEED_ERROR, seedView, setEffort } from './params';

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
  ])('effort view of %s', (text, view) => expect(effortView(text)).toBe(view));

  it.each([
    ['3.5', { error: SEED_ERROR }],
    ['-1', { error: SEED_ERROR }],
    ['42', { text: '{\n  "temperature": 0.2,\n  "seed": 42\n}' }],
    ['', { text: '{\n  "temperature": 0.2\n}' }],
  ])('commits seed %s', (field, outcome) => {
    expect(commitSeed('{"temperature":0.2,"seed":1}', field)).toEqual(outcome);
  });

  it('sets effort in three places and removes it cleanly', () => {
    const set = JSON.parse(setEffort('{"reasoning":{"summary":"auto"}}', 'high'));
    expect(set).toEqual({
      reasoning: { summary: 'auto', effort: 'high' },
      reasoningEffort: 'high',
      reasoning_effort: 'high',
    });
    expect(JSON.parse(setEffort(JSON.stringify(set), ''))).toEqual({ reasoning: { summary: 'auto' } });
    expect(JSON.parse(setEffort('{"reasoning":{"effort":"low"},"reasoningEffort":"low"}', ''))).toEqual({});
  });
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
