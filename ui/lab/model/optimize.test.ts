import { describe, expect, it } from 'vitest';
import {
  cohortChoiceLabel,
  GOALS,
  openingSettings,
  optimizeReady,
  optimizeRequest,
  optimizeSuggestion,
  toggleGoal,
  type GoalKey,
  type OptimizeMode,
  type OptimizeSettings,
} from './optimize';

describe('toggleGoal', () => {
  it.each<[GoalKey[], GoalKey, GoalKey[]]>([
    [['accuracy'], 'accuracy', ['accuracy']],
    [['accuracy'], 'cost', ['accuracy', 'cost']],
    [['accuracy', 'cost'], 'accuracy', ['cost']],
    [['cost'], 'cost', ['accuracy']],
    [['cost', 'latency'], 'brevity', ['cost', 'latency', 'brevity']],
  ])('%j toggling %s gives %j', (goals, key, want) => {
    expect(toggleGoal(goals, key)).toEqual(want);
  });

  it('has the five chips in order with their tooltips', () => {
    expect(GOALS.map((g) => [g.key, g.label, g.tooltip])).toEqual([
      ['accuracy', 'Accuracy', 'Stronger constraints, less drift'],
      ['cost', 'Cost', 'Fewer tokens; same intent'],
      ['latency', 'Latency', 'Shorter outputs / fewer hops'],
      ['brevity', 'Brevity', 'Reduce output length'],
      ['faithfulness', 'Faithfulness', 'Grounded — minimise hallucination'],
    ]);
  });
});

describe('openingSettings', () => {
  it.each<[string, OptimizeSettings, string[], OptimizeSettings]>([
    ['one model: single, target set', { mode: 'single', target: '' }, ['a'], { mode: 'single', target: 'a' }],
    ['three models: cohort', { mode: 'single', target: '' }, ['a', 'b', 'c'], { mode: 'cohort', target: 'a' }],
    ['refine stays refine', { mode: 'refine', target: '' }, ['a', 'b'], { mode: 'refine', target: 'a' }],
    ['a chosen target stays', { mode: 'single', target: 'b' }, ['a'], { mode: 'single', target: 'b' }],
    ['nothing selected: no target', { mode: 'cohort', target: '' }, [], { mode: 'cohort', target: '' }],
  ])('%s', (_name, current, keys, want) => {
    expect(openingSettings(current, keys)).toEqual(want);
  });

  it('labels the cohort choice with the count from 2 models', () => {
    expect([0, 1, 2, 3].map(cohortChoiceLabel)).toEqual(['Cohort', 'Cohort', 'Cohort (2)', 'Cohort (3)']);
  });
});

describe('optimizeReady', () => {
  it.each<[OptimizeMode, string, string, number, string, boolean]>([
    ['single', 'p', 'a', 1, '', true],
    ['single', 'p', '', 1, '', false],
    ['single', '  ', 'a', 1, '', false],
    ['cohort', 'p', '', 2, '', true],
    ['cohort', 'p', 'a', 1, '', false],
    ['refine', 'p', '', 0, 'fix dates', true],
    ['refine', 'p', 'a', 3, '   ', false],
  ])('%s text=%j target=%j models=%i note=%j -> %s', (mode, editorText, target, selectedCount, note, want) => {
    expect(optimizeReady({ editorText, mode, target, selectedCount, note })).toBe(want);
  });
});

describe('optimizeRequest', () => {
  const base = {
    editorText: 'The prompt',
    selectedKeys: ['p1::m1', 'p2::m2'],
    goals: ['cost', 'accuracy'] as GoalKey[],
    note: ' fix dates ',
    label: (k: string) => 'L(' + k + ')',
  };
  it.each<[string, OptimizeMode, string, object]>([
    [
      'single sends the target label and the goals in order',
      'single',
      'p2::m2',
      {
        operation: 'optimize',
        input: { currentPrompt: 'The prompt', toModel: 'L(p2::m2)', optimizeFor: ['cost', 'accuracy'] },
      },
    ],
    [
      'cohort sends every label',
      'cohort',
      '',
      {
        operation: 'optimize-for-cohort',
        input: {
          currentPrompt: 'The prompt',
          cohortModels: ['L(p1::m1)', 'L(p2::m2)'],
          optimizeFor: ['cost', 'accuracy'],
        },
      },
    ],
    [
      'refine sends the note as typed and the target label',
      'refine',
      'p1::m1',
      {
        operation: 'refine',
        input: { currentPrompt: 'The prompt', refinementNote: ' fix dates ', currentModel: 'L(p1::m1)' },
      },
    ],
    [
      'refine without a target sends the empty text',
      'refine',
      '',
      { operation: 'refine', input: { currentPrompt: 'The prompt', refinementNote: ' fix dates ', currentModel: '' } },
    ],
  ])('%s', (_name, mode, target, want) => {
    expect(optimizeRequest({ ...base, mode, target })).toEqual(want);
  });
});

describe('optimizeSuggestion', () => {
  it.each<[string, Record<string, unknown>, object | null]>([
    ['suggestedPrompt', { suggestedPrompt: 'S', rationale: 'R' }, { prompt: 'S', rationale: 'R' }],
    ['optimizedPrompt', { optimizedPrompt: 'O' }, { prompt: 'O', rationale: '' }],
    ['unifiedPrompt after an empty one', { suggestedPrompt: '', unifiedPrompt: 'U' }, { prompt: 'U', rationale: '' }],
    ['refinedPrompt, rationale not a text', { refinedPrompt: 'F', rationale: ['x'] }, { prompt: 'F', rationale: '' }],
    ['order of preference', { refinedPrompt: 'F', optimizedPrompt: 'O' }, { prompt: 'O', rationale: '' }],
    ['none', { prompt: 'not read here' }, null],
  ])('%s', (_name, result, want) => {
    expect(optimizeSuggestion(result)).toEqual(want);
  });
});
