import { describe, expect, it } from 'vitest';
import { catalogRowLabel, modelKey, modelLabel, parseModelKey } from './modelKey';
import type { ProviderDto } from './types';

const providers: ProviderDto[] = [
  { id: 'p1', name: '  My OpenAI ', provider_kind: 'openai', has_api_key: true },
  { id: 'p2', name: '   ', provider_kind: 'fal', has_api_key: false },
];

describe('model keys', () => {
  it('joins and splits at the first separator', () => {
    expect(modelKey('p1', 'org::model')).toBe('p1::org::model');
    expect(parseModelKey('p1::org::model')).toEqual({ providerId: 'p1', modelId: 'org::model' });
    expect(() => parseModelKey('nokey')).toThrow('Invalid model key: nokey');
  });

  it.each([
    ['p1::gpt-4o', 'My OpenAI::gpt-4o'],
    ['p2::flux', 'p2::flux'],
    ['p9::m', 'p9::m'],
    ['broken', 'broken'],
  ])('labels %s as %s', (key, label) => {
    expect(modelLabel(key, providers)).toBe(label);
  });

  it.each([
    [{ id: 'gpt-4o', name: 'gpt-4o' }, 'gpt-4o'],
    [{ id: ' a ', name: 'Alpha' }, 'Alpha (a)'],
    [{ id: 'a', name: '' }, 'a'],
    [{ id: '', name: 'Only name' }, 'Only name'],
  ])('catalogue row %j reads %s', (row, label) => {
    expect(catalogRowLabel(row)).toBe(label);
  });
});
