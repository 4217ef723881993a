import { describe, expect, it } from 'vitest';
import { familyOf, familyOfProvider, isMediaFamily } from './kinds';
import type { ProviderKindOption } from './types';

const NATIVE: ProviderKindOption[] = [
  { id: 'xai', label: 'xAI', family: 'openai-compatible' },
  { id: 'cohere', label: 'Cohere', family: 'cohere' },
  { id: 'fal', label: 'fal.ai', family: 'fal' },
];
// A host from before families: the members are simply missing.
const UNNAMED = [
  { id: 'fal', label: 'fal.ai' },
  { id: 'xai', label: 'xAI' },
] as unknown as ProviderKindOption[];

describe('provider families', () => {
  it.each<[string, readonly ProviderKindOption[], string, string | undefined]>([
    ['a listed kind', NATIVE, 'cohere', 'cohere'],
    ['the media kind', NATIVE, 'fal', 'fal'],
    ['a kind only the fallback knows', NATIVE, 'google', 'gemini'],
    ['any kind while the list loads', [], 'fal', 'fal'],
    ['a list without families', UNNAMED, 'fal', 'fal'],
    ['an unknown kind', NATIVE, 'nonesuch', undefined],
    [
      'a kind named like the media family but listed otherwise',
      [{ id: 'fal', label: 'x', family: 'cohere' }],
      'fal',
      'cohere',
    ],
  ])('%s', (_name, kinds, kind, family) => expect(familyOf(kinds, kind)).toBe(family));

  it('finds the family of a provider through its kind', () => {
    const providers = [{ id: 'p1', name: 'Media', provider_kind: 'fal', has_api_key: true }];
    expect(familyOfProvider(providers, NATIVE, 'p1')).toBe('fal');
    expect(familyOfProvider(providers, NATIVE, 'gone')).toBeUndefined();
  });

  it.each([
    ['fal', true],
    ['openai-compatible', false],
    [undefined, false],
  ] as const)('media family %s: %s', (family, media) => expect(isMediaFamily(family)).toBe(media));
});
