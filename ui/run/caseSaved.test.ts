import { describe, expect, it } from 'vitest';
import {
  CASES_UNREADABLE,
  casesFileOf,
  INLINE_ROWS,
  inputSourceOf,
  keepCases,
  readCasesFile,
  tableOfSaved,
} from './caseSaved';
import type { CaseTable } from './testCases';

const rows = (n: number, text = 'x') =>
  Array.from({ length: n }, (_, i) => ({ id: `r${i + 1}`, values: { topic: `${text}${i}`, note: '' } }));

/** A downloads folder in memory. */
function folder() {
  const files = new Map<string, Uint8Array>();
  return {
    files,
    write: async (path: string, bytes: Uint8Array) => void files.set(path, bytes),
    read: async (path: string) => {
      const f = files.get(path);
      if (!f) throw new Error(`missing ${path}`);
      return f;
    },
  };
}

describe('keeping a table in a saved form', () => {
  it('keeps a small table inline without its empty cells', async () => {
    const io = folder();
    const table: CaseTable = { columns: ['topic', 'note'], rows: rows(2) };
    expect(await keepCases(table, 'scenarios/s1/test-cases.json', io.write)).toEqual({
      columns: ['topic', 'note'],
      rows: [
        { id: 'r1', values: { topic: 'x0' } },
        { id: 'r2', values: { topic: 'x1' } },
      ],
    });
    expect(io.files.size).toBe(0);
  });

  it.each([
    ['more rows than fit inline', rows(INLINE_ROWS + 1)],
    ['fewer rows holding long texts', rows(20, 'long '.repeat(1000))],
  ])('writes a file for %s and reads the same table back from it', async (_, list) => {
    const io = folder();
    const table: CaseTable = { columns: ['topic', 'note'], rows: list };
    const saved = await keepCases(table, 'scenarios/s1/test-cases.json', io.write);
    expect(saved).toEqual({ file: 'scenarios/s1/test-cases.json', rowCount: list.length, columns: ['topic', 'note'] });
    const ref = casesFileOf(JSON.parse(JSON.stringify(saved)));
    const back = await readCasesFile(ref!, io.read);
    expect(back.columns).toEqual(['topic', 'note']);
    expect(back.rows.map((r) => r.values.topic)).toEqual(list.map((r) => r.values.topic));
  });

  it('rejects when the file is gone or holds no table', async () => {
    const io = folder();
    const ref = { file: 'scenarios/s1/test-cases.json', rowCount: 3, columns: [] };
    await expect(readCasesFile(ref, io.read)).rejects.toThrow('missing');
    await io.write(ref.file, new TextEncoder().encode('not json'));
    await expect(readCasesFile(ref, io.read)).rejects.toThrow(CASES_UNREADABLE);
  });
});

describe('a saved table read back', () => {
  it('keeps what is well-formed and drops the rest', () => {
    expect(
      tableOfSaved({
        columns: ['topic', 'topic', 5, ' ', 'n'],
        rows: [
          { id: 'r1', values: { topic: 'tea', n: 3, flag: true, bad: { x: 1 } } },
          { id: 'r1', values: { topic: 'twice' } },
          { id: '', values: {} },
          { id: 'x'.repeat(65), values: {} },
          'row',
          { id: 'r2' },
        ],
      }),
    ).toEqual({
      columns: ['topic', 'n', 'flag'],
      rows: [
        { id: 'r1', values: { topic: 'tea', n: '3', flag: 'true' } },
        { id: 'r2', values: {} },
      ],
    });
  });

  it.each([null, 'table', { columns: [] }, { rows: [] }])('is no table from %j', (v) =>
    expect(tableOfSaved(v)).toBeNull(),
  );

  it.each([
    [
      { file: 'a/b.json', rowCount: 300, columns: ['q', 1] },
      { file: 'a/b.json', rowCount: 300, columns: ['q'] },
    ],
    [{ file: ' ' }, null],
    [{ columns: [], rows: [] }, null],
  ])('file reference %j', (v, ref) => expect(casesFileOf(v)).toEqual(ref));

  it.each([
    ['all', 'all'],
    ['selected', 'selected'],
    ['values', 'values'],
    ['rows', 'values'],
    [undefined, 'values'],
  ])('input choice %j reads as %s', (v, out) => expect(inputSourceOf(v)).toBe(out));
});
