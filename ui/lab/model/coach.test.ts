import { describe, expect, it } from 'vitest';
import { coachCountLine, coachRequest, coachSuggestions, type CoachSuggestion } from './coach';

describe('coachRequest', () => {
  it.each<[string[], object]>([
    [['p1::m1', 'p2::m2'], { currentPrompt: 'P', currentModel: 'p1::m1' }],
    [[], { currentPrompt: 'P' }],
  ])('models %j', (keys, input) => {
    expect(coachRequest('P', keys)).toEqual({ operation: 'coach', input });
  });
});

describe('coachSuggestions', () => {
  it.each<[string, Record<string, unknown>, CoachSuggestion[]]>([
    ['no list', { suggestions: { title: 'x' } }, []],
    ['missing', {}, []],
    [
      'the rewritten prompt from the first of three members',
      {
        suggestions: [
          { title: 'T1', rationale: 'R1', diff: '-a\n+b', suggestedEdit: 'E', rewrittenPrompt: 'W', prompt: 'P' },
          { title: 'T2', rewrittenPrompt: 'W', prompt: 'P' },
          { prompt: 'P' },
          { title: 3, diff: '+only diff' },
        ],
      },
      [
        { title: 'T1', rationale: 'R1', diff: '-a\n+b', prompt: 'E' },
        { title: 'T2', prompt: 'W' },
        { prompt: 'P' },
        { diff: '+only diff' },
      ],
    ],
  ])('%s', (_name, result, want) => {
    expect(coachSuggestions(result)).toEqual(want);
  });

  it('counts with the plural', () => {
    expect([0, 1, 2].map(coachCountLine)).toEqual(['0 suggestions:', '1 suggestion:', '2 suggestions:']);
  });
});
