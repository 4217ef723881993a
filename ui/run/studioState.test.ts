import { describe, expect, it } from 'vitest';
import type { SavedModel } from '../lib/types';
import {
  applyRecent,
  applyStudioState,
  buildStudioState,
  recentPayload,
  workspaceIsBlank,
  type WorkspaceData,
} from './studioState';
import { EMPTY_TABLE } from './testCases';
import { INITIAL_VARIANTS, snapshot } from './variants';
import { testModel } from '../lib/testModels';

const NO_CASES = { cases: EMPTY_TABLE, inputSource: 'values' as const, selectedRows: [], repeat: 1 };

const m = (modelId: string, modality: string): SavedModel => testModel(modelId, { modality });

const empty: WorkspaceData = {
  selected: [],
  search: '',
  variants: INITIAL_VARIANTS,
  values: {},
  paramsText: '{}',
  attachmentPaths: {},
  ...NO_CASES,
};

describe('studio state', () => {
  it('round-trips through build and apply', () => {
    const w: WorkspaceData = {
      selected: ['p::a', 'p::b'],
      search: 'gp',
      variants: {
        variants: [
          { id: 'v1', label: 'v1', text: 'old' },
          { id: 'v2', label: 'B', text: 'two' },
        ],
        activeId: 'v1',
        editor: 'Hi {{name}}',
      },
      values: { name: 'Ann', gone: 'kept' },
      paramsText: '{"seed":3}',
      attachmentPaths: { image: '/a.png', images: [], file: ' ' },
      ...NO_CASES,
    };
    const state = buildStudioState(w, snapshot(w.variants));
    expect(state).toMatchObject({
      selectedModels: [
        { providerType: 'p', modelId: 'a' },
        { providerType: 'p', modelId: 'b' },
      ],
      prompt: 'Hi {{name}}',
      modelParameters: { seed: 3 },
      attachmentPaths: { image: '/a.png' },
      activeVariantId: 'v1',
    });
    const back = applyStudioState(JSON.parse(JSON.stringify(state)), [m('a', 'text'), m('b', 'text')]);
    expect(back.variants.variants[0].text).toBe('Hi {{name}}');
    expect(back.paramsText).toBe('{\n  "seed": 3\n}');
    expect(back.selected).toEqual(['p::a', 'p::b']);
    expect(back.values).toEqual({ name: 'Ann', gone: 'kept' });
  });

  it('filters mixed groups and repairs malformed variants', () => {
    const back = applyStudioState(
      {
        selectedModels: [
          { providerType: 'p', modelId: 'img' },
          { providerType: 'p', modelId: 'txt' },
        ],
        prompt: 'P',
        promptVariants: [{ id: 'v1', label: 3, text: 'x' }],
        promptParameters: { n: 5 },
      },
      [m('txt', 'text'), m('img', 'image')],
    );
    expect(back.selected).toEqual(['p::img']);
    expect(back.variants).toEqual({ variants: [{ id: 'v1', label: 'v1', text: 'P' }], activeId: 'v1', editor: 'P' });
    expect(back.values).toEqual({ n: '5' });
    expect(back.paramsText).toBe('{}');
  });

  it('applies the recent session member by member', () => {
    const w = applyRecent(empty, {
      prompt: 'ignored by variants',
      placeholderValues: { a: 'b' },
      modelParameters: 5,
      selectedModels: ['x::y'],
      promptVariants: [{ id: 'v2', label: 'two', text: 'T' }],
      activeVariantId: 'v2',
    });
    expect(w.variants.editor).toBe('T');
    expect(w.paramsText).toBe('{}');
    expect(w.selected).toEqual(['x::y']);
    expect(applyRecent(empty, null)).toBe(empty);
    const payload = recentPayload(w, snapshot(w.variants));
    expect(payload).toMatchObject({ prompt: 'T', activeVariantId: 'v2', modelParameters: '{}' });
  });
});

describe('a blank workspace', () => {
  const blank = {
    selected: [],
    search: '',
    variants: { variants: [{ id: 'v1', label: 'v1', text: '' }], activeId: 'v1', editor: '' },
    values: { name: '' },
    paramsText: '{ }',
    attachmentPaths: {},
    ...NO_CASES,
  };
  it.each([
    ['nothing', {}, 0, true],
    ['a prompt', { variants: { ...blank.variants, editor: 'hi' } }, 0, false],
    ['a selection', { selected: ['p::m'] }, 0, false],
    ['a value', { values: { name: 'Ann' } }, 0, false],
    ['parameters', { paramsText: '{"seed":1}' }, 0, false],
    ['a stored file', { attachmentPaths: { image: '/a.png' } }, 0, false],
    ['results', {}, 2, false],
  ])('with %s is blank: %s', (_, change, results, isBlank) =>
    expect(workspaceIsBlank({ ...blank, ...change }, results)).toBe(isBlank),
  );
});

describe('the run budget in the saved forms', () => {
  it.each([
    ['0.25', 0.25, '0.25'],
    ['0', 0, '0'],
    ['', undefined, ''],
    ['-1', undefined, ''],
    ['lots', undefined, ''],
  ])('a budget typed as %j is kept in a scenario as %j and comes back as %j', (typed, stored, back) => {
    const state = buildStudioState({ ...empty, budget: typed }, snapshot(empty.variants));
    expect(state.runBudgetUsd).toBe(stored);
    expect(applyStudioState(JSON.parse(JSON.stringify(state)), []).budget).toBe(back);
  });

  it('keeps the text as typed in the recent session', () => {
    const payload = recentPayload({ ...empty, budget: '1.5' }, snapshot(empty.variants));
    expect(payload.runBudget).toBe('1.5');
    expect(applyRecent(empty, payload).budget).toBe('1.5');
    expect(recentPayload(empty, snapshot(empty.variants))).not.toHaveProperty('runBudget');
  });
});

describe('test cases in the saved forms', () => {
  const withTable: WorkspaceData = {
    ...empty,
    variants: { ...INITIAL_VARIANTS, editor: 'Tell me about {{topic}}' },
    cases: {
      columns: ['topic', 'expected'],
      rows: [
        { id: 'r1', values: { topic: 'tea', expected: '' } },
        { id: 'r2', values: { topic: 'ice', expected: 'cold' } },
      ],
    },
    inputSource: 'selected',
    selectedRows: ['r2'],
    repeat: 3,
  };

  it('round-trips table, input choice, checked rows and repeat through a scenario', () => {
    const state = JSON.parse(JSON.stringify(buildStudioState(withTable, snapshot(withTable.variants))));
    expect(state.testCases).toEqual({
      columns: ['topic', 'expected'],
      rows: [
        { id: 'r1', values: { topic: 'tea' } },
        { id: 'r2', values: { topic: 'ice', expected: 'cold' } },
      ],
    });
    const back = applyStudioState(state, []);
    expect(back.cases.rows.map((r) => r.values.topic)).toEqual(['tea', 'ice']);
    expect(back).toMatchObject({ inputSource: 'selected', selectedRows: ['r2'], repeat: 3 });
  });

  it('round-trips them through the recent session', () => {
    const payload = JSON.parse(JSON.stringify(recentPayload(withTable, snapshot(withTable.variants))));
    const back = applyRecent(empty, payload);
    expect(back.cases.rows[1]).toEqual({ id: 'r2', values: { topic: 'ice', expected: 'cold' } });
    expect(back).toMatchObject({ inputSource: 'selected', selectedRows: ['r2'], repeat: 3 });
  });

  it('leaves every member out while it holds its default', () => {
    const onlyPlaceholders = { ...empty, variants: withTable.variants, cases: { columns: ['topic'], rows: [] } };
    const state = buildStudioState(onlyPlaceholders, snapshot(onlyPlaceholders.variants));
    for (const k of ['testCases', 'inputSource', 'selectedRows', 'repeat']) expect(state).not.toHaveProperty(k);
    const own = { ...onlyPlaceholders, cases: { columns: ['topic', 'notes'], rows: [] } };
    expect(buildStudioState(own, snapshot(own.variants)).testCases).toEqual({ columns: ['topic', 'notes'], rows: [] });
  });

  it('loads an older state without a table as the Values form, and a table in a file as its columns', () => {
    expect(applyStudioState({ prompt: 'P' }, [])).toMatchObject(NO_CASES);
    const ref = { file: 'scenarios/s/test-cases.json', rowCount: 900, columns: ['topic'] };
    expect(applyStudioState({ testCases: ref, inputSource: 'all', repeat: 40 }, [])).toMatchObject({
      cases: { columns: ['topic'], rows: [] },
      inputSource: 'all',
      repeat: 10,
    });
  });

  it('counts a table with rows as something Reset would lose', () => {
    expect(workspaceIsBlank(empty, 0)).toBe(true);
    expect(workspaceIsBlank({ ...empty, cases: withTable.cases }, 0)).toBe(false);
  });
});
