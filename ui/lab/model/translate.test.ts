import { describe, expect, it } from 'vitest';
import { PROVIDER_STYLES, translatedText, translateReady, translateRequest } from './translate';

describe('translate', () => {
  it('sends the style values', () => {
    expect(translateRequest('P', 'anthropic', 'meta')).toEqual({
      operation: 'translate-syntax',
      input: { currentPrompt: 'P', fromProvider: 'anthropic', toProvider: 'meta' },
    });
    expect(PROVIDER_STYLES.map((s) => s.value)).toEqual([
      'anthropic',
      'openai',
      'google',
      'mistral',
      'cohere',
      'xai',
      'deepseek',
      'meta',
    ]);
  });

  it.each<[string, string, string, boolean, boolean]>([
    ['P', 'anthropic', 'openai', false, true],
    ['P', 'openai', 'openai', false, false],
    [' ', 'anthropic', 'openai', false, false],
    ['P', 'anthropic', 'openai', true, false],
  ])('ready(%j, %s, %s, busy %s) = %s', (text, from, to, busy, want) => {
    expect(translateReady(text, from, to, busy)).toBe(want);
  });

  it.each<[string, Record<string, unknown>, string | null]>([
    [
      'perModelVariants member of the target',
      { perModelVariants: { openai: 'PMV', google: 'G' }, translatedPrompt: 'T' },
      'PMV',
    ],
    ['an empty member falls through', { perModelVariants: { openai: '' }, translatedPrompt: 'T' }, 'T'],
    ['perModelVariants as a list is ignored', { perModelVariants: ['x'], translatedPrompt: 'T' }, 'T'],
    [
      'the variants entry for the target',
      {
        variants: [
          { toProvider: 'google', prompt: 'G' },
          { toProvider: 'openai', prompt: 'O' },
        ],
      },
      'O',
    ],
    ['else the first variants entry', { variants: [{ toProvider: 'google', prompt: 'G' }, { prompt: 'X' }] }, 'G'],
    [
      'a matching entry without a prompt falls back to the first',
      { variants: [{ prompt: 'F' }, { toProvider: 'openai' }] },
      'F',
    ],
    ['none', { variants: [], prompt: 'not read' }, null],
  ])('%s', (_name, result, want) => {
    expect(translatedText(result, 'openai')).toBe(want);
  });
});
