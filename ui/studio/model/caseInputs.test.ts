import { describe, expect, it } from 'vitest';
import { caseInputsOf } from './caseInputs';

const table = {
  columns: ['q', 7],
  rows: [{ id: 'a', values: { q: 'x', n: 3 } }, { id: 'b', values: { q: 'y' } }, { id: 5, values: {} }, 'junk'],
};

describe('rows and repeat of a saved studio state', () => {
  it.each([
    [{ testCases: table, inputSource: 'all' }, ['a:x', 'b:y'], 1],
    [{ testCases: table, inputSource: 'selected', selectedRows: ['b', 3] }, ['b:y'], 1],
    [{ testCases: table, inputSource: 'values', repeat: 4 }, [], 4],
    [{ testCases: table }, [], 1],
    [{ testCases: { file: 'cases/big.csv', rowCount: 20000, columns: ['q'] }, inputSource: 'all' }, [], 1],
    [{ inputSource: 'all', repeat: 50 }, [], 10],
    [{ repeat: '3' }, [], 1],
    [null, [], 1],
  ])('%j runs %j with %i samples', (state, rows, repeat) => {
    const out = caseInputsOf(state);
    expect(out.rows.map((r) => `${r.id}:${r.values.q}`)).toEqual(rows);
    expect(out.repeat).toBe(repeat);
  });

  it('keeps only the text values of a row', () => {
    expect(caseInputsOf({ testCases: table, inputSource: 'all' }).rows[0].values).toEqual({ q: 'x' });
  });
});
