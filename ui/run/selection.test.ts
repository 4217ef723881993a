import { describe, expect, it } from 'vitest';
import type { SavedModel } from '../lib/types';
import { filterStoredSelection, INCOMPATIBLE_SELECTION, toggleSelection, UNKNOWN_MODEL_ENTRY } from './selection';
import { testModel } from '../lib/testModels';

const saved = (modelId: string, modality: string, referenceImage = false): SavedModel =>
  testModel(modelId, { id: 'id-' + modelId, modality, referenceImage });

const list = [saved('t1', 'text'), saved('t2', 'text'), saved('i1', 'image', true), saved('i2', 'image')];

describe('selection rules', () => {
  it.each([
    [[], 'p::t1', { selected: ['p::t1'] }],
    [['p::t1'], 'p::t1', { selected: [] }],
    [['p::t1'], 'p::t2', { selected: ['p::t1', 'p::t2'] }],
    [['p::t1'], 'p::i1', { warning: INCOMPATIBLE_SELECTION }],
    [['p::i1'], 'p::i2', { warning: INCOMPATIBLE_SELECTION }],
    [['p::gone'], 'p::i1', { selected: ['p::gone', 'p::i1'] }],
    [[], 'p::nope', { warning: UNKNOWN_MODEL_ENTRY }],
  ])('%j toggling %s', (selected, key, outcome) => {
    expect(toggleSelection(selected, key, list)).toEqual(outcome);
  });

  it.each([
    [['p::gone', 'p::i1', 'p::t1', 'p::i2'], ['p::i1']],
    [
      ['p::t2', 'p::i1', 'p::t1'],
      ['p::t2', 'p::t1'],
    ],
    [['p::gone'], []],
  ])('filters stored %j', (keys, kept) => expect(filterStoredSelection(keys, list)).toEqual(kept));
});
