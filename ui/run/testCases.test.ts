import { describe, expect, it } from 'vitest';
import { detectPlaceholders } from './placeholders';
import {
  addColumn,
  addRow,
  clampRepeat,
  COLUMN_EMPTY,
  columnTaken,
  deleteRows,
  duplicateRow,
  editCell,
  liveSelection,
  mergedValues,
  MAX_CASE_ROWS,
  newRowId,
  removeColumn,
  renameColumn,
  restoreColumn,
  restoreRows,
  runCountLabel,
  TABLE_FULL,
  variantNames,
  withPlaceholderColumns,
  type CaseTable,
} from './testCases';

const table = (): CaseTable => ({
  columns: ['topic', 'expected'],
  rows: [
    { id: 'r1', values: { topic: 'tea', expected: 'warm' } },
    { id: 'r2', values: { topic: 'ice', expected: 'cold' } },
    { id: 'r7', values: { topic: 'sun' } },
  ],
});

const ok = (t: CaseTable | { error: string }): CaseTable => {
  if ('error' in t) throw new Error(t.error);
  return t;
};

const full = (): CaseTable => ({
  columns: ['a'],
  rows: Array.from({ length: MAX_CASE_ROWS }, (_, i) => ({ id: `r${i + 1}`, values: {} })),
});

describe('columns from the prompts', () => {
  it('collects every variant’s placeholders once, in order of first appearance', () => {
    expect(variantNames(['Hi {{name}} about {topic}', 'In {{lang}}: {{ name }}', ''], detectPlaceholders)).toEqual([
      'name',
      'topic',
      'lang',
    ]);
  });

  it('shows placeholder columns after the table’s own and keeps the table when nothing is missing', () => {
    const t = table();
    expect(withPlaceholderColumns(t, ['topic', 'tone']).columns).toEqual(['topic', 'expected', 'tone']);
    expect(withPlaceholderColumns(t, ['expected', 'topic'])).toBe(t);
  });

  it('adds a placeholder column to the table once one of its cells is typed into', () => {
    const t = editCell(table(), 'r2', 'tone', 'dry');
    expect(t.columns).toEqual(['topic', 'expected', 'tone']);
    expect(t.rows[1].values).toEqual({ topic: 'ice', expected: 'cold', tone: 'dry' });
    expect(editCell(t, 'r1', 'topic', 'milk').columns).toEqual(t.columns);
  });
});

describe('rows', () => {
  it('numbers new rows past the highest id, so ids never come back after a delete', () => {
    expect(newRowId(table())).toBe('r8');
    expect(newRowId({ columns: [], rows: [{ id: 'imported-x', values: {} }] })).toBe('r1');
    const added = ok(addRow(table()));
    expect(added.rows.at(-1)).toEqual({ id: 'r8', values: {} });
  });

  it('duplicates a row right below itself with its own copy of the values', () => {
    const t = ok(duplicateRow(table(), 'r1'));
    expect(t.rows.map((r) => r.id)).toEqual(['r1', 'r8', 'r2', 'r7']);
    expect(t.rows[1].values).toEqual(t.rows[0].values);
    expect(t.rows[1].values).not.toBe(t.rows[0].values);
    expect(duplicateRow(t, 'nope')).toBe(t);
  });

  it.each([
    ['add', (t: CaseTable) => addRow(t)],
    ['duplicate', (t: CaseTable) => duplicateRow(t, 'r5')],
  ])('refuses to %s past the row limit', (_, op) => expect(op(full())).toEqual({ error: TABLE_FULL }));

  it('puts deleted rows back at their places, into the table as it is by then', () => {
    const { table: cut, removed } = deleteRows(table(), new Set(['r1', 'r7']));
    expect(cut.rows.map((r) => r.id)).toEqual(['r2']);
    const meanwhile = ok(addRow(cut));
    const back = restoreRows(meanwhile, removed);
    expect(back.rows.map((r) => r.id)).toEqual(['r1', 'r2', 'r7', 'r3']);
    expect(back.rows[0].values).toEqual({ topic: 'tea', expected: 'warm' });
    // A second Undo doubles nothing.
    expect(restoreRows(back, removed).rows).toHaveLength(4);
  });

  it('gives a put-back row a fresh id when a new row took its id meanwhile', () => {
    const { table: cut, removed } = deleteRows(table(), new Set(['r7']));
    const meanwhile = ok(addRow(ok(addRow(cut))));
    const taken = editCell(meanwhile, 'r3', 'topic', 'new');
    const back = restoreRows(
      { ...taken, rows: taken.rows.map((r) => (r.id === 'r3' ? { ...r, id: 'r7' } : r)) },
      removed,
    );
    expect(back.rows.map((r) => [r.id, r.values.topic])).toEqual([
      ['r1', 'tea'],
      ['r2', 'ice'],
      ['r8', 'sun'],
      ['r7', 'new'],
      ['r4', undefined],
    ]);
  });

  it('keeps only selected ids that still name a row, in table order', () => {
    expect(liveSelection(table(), ['r7', 'gone', 'r1'])).toEqual(['r1', 'r7']);
  });
});

describe('user columns', () => {
  it.each([
    ['  ', { error: COLUMN_EMPTY }],
    ['topic', { error: columnTaken('topic') }],
    [' notes ', { columns: ['topic', 'expected', 'notes'] }],
  ])('adding %j', (name, out) => expect(addColumn(table(), name)).toMatchObject(out));

  it('renames a column in place with its cells, and refuses a taken or empty name', () => {
    const t = ok(renameColumn(table(), 'expected', 'want'));
    expect(t.columns).toEqual(['topic', 'want']);
    expect(Object.keys(t.rows[0].values)).toEqual(['topic', 'want']);
    expect(renameColumn(table(), 'expected', 'topic')).toEqual({ error: columnTaken('topic') });
    expect(renameColumn(table(), 'expected', ' ')).toEqual({ error: COLUMN_EMPTY });
  });

  it('removes a column with its cells and an Undo puts both back for rows still there', () => {
    const { table: cut, removed } = removeColumn(table(), 'topic');
    expect(cut.columns).toEqual(['expected']);
    expect(cut.rows[0].values).toEqual({ expected: 'warm' });
    const fewer = deleteRows(cut, new Set(['r2'])).table;
    const back = restoreColumn(fewer, removed);
    expect(back.columns).toEqual(['topic', 'expected']);
    expect(back.rows.map((r) => r.values.topic)).toEqual(['tea', 'sun']);
  });
});

describe('the Run button and Repeat', () => {
  it.each([
    [0, 1, 'Run · 2×3 = 6'],
    [200, 1, 'Run (1200)'],
    [0, 4, 'Run (24)'],
    [100, 10, 'Run (6000)'],
  ])('with %i rows and repeat %i reads %s', (rows, repeat, label) =>
    expect(runCountLabel(false, 2, 3, rows, repeat, 'Run · 2×3 = 6')).toBe(label),
  );

  it('reads plain when the count is one or a run goes', () => {
    expect(runCountLabel(false, 1, 1, 1, 1, 'Run')).toBe('Run');
    expect(runCountLabel(true, 2, 3, 50, 2, 'Running…')).toBe('Running…');
  });

  it.each([
    [3, 3],
    ['7', 7],
    [0, 1],
    [11, 10],
    [2.9, 2],
    ['x', 1],
    [undefined, 1],
  ])('holds %j to %i', (typed, n) => expect(clampRepeat(typed)).toBe(n));
});

describe('a row over the Values form', () => {
  it('merges a row over the Values form where its cells are not empty', () => {
    expect(mergedValues({ a: '1', b: '2' }, { id: 'r', values: { b: '', c: '3' } })).toEqual({
      a: '1',
      b: '2',
      c: '3',
    });
  });
});
