import { describe, expect, it } from 'vitest';
import {
  formatOf,
  importFile,
  matchLines,
  matchReport,
  NO_HEADER,
  NOT_A_TABLE,
  parseDelimited,
  tableCsv,
  tableOfGrid,
  tableOfJsonl,
  tableOfPaste,
  tableOfText,
} from './caseImport';
import { MAX_CASE_ROWS, type CaseTable } from './testCases';
import { NOT_A_WORKBOOK } from './xlsxSheet';

const bytes = (s: string) => new TextEncoder().encode(s);
const ZIP = new Uint8Array([0x50, 0x4b, 3, 4, 20, 0]);

describe('delimited text', () => {
  it.each([
    [
      'plain',
      'a,b\n1,2\n',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'CRLF and a missing last line end',
      'a,b\r\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'a byte-order mark',
      '\uFEFFa,b\n1,2',
      [
        ['a', 'b'],
        ['1', '2'],
      ],
    ],
    [
      'quoted commas, line breaks and doubled quotes',
      'a,b\n"x, y","say ""hi""\r\nthere"\n',
      [
        ['a', 'b'],
        ['x, y', 'say "hi"\r\nthere'],
      ],
    ],
    ['empty fields', ',,\n', [['', '', '']]],
    ['a quote inside an unquoted field', 'a"b,c\n', [['a"b', 'c']]],
    ['a blank line', 'a\n\nb\n', [['a'], [''], ['b']]],
  ])('%s', (_, text, grid) => expect(parseDelimited(text, ',')).toEqual(grid));

  it('reads tab-separated text with the tab as the only delimiter', () => {
    expect(parseDelimited('a\tb,c\n"1\t2"\t3\n', '\t')).toEqual([
      ['a', 'b,c'],
      ['1\t2', '3'],
    ]);
  });
});

describe('a grid as a table', () => {
  it('takes the first line as headers, trims them, skips blank lines and fills short rows', () => {
    const out = tableOfGrid(parseDelimited(' topic ,tone\n\ntea,warm\nice\n,,\n', ','));
    expect(out).toEqual({
      table: {
        columns: ['topic', 'tone'],
        rows: [
          { id: 'r1', values: { topic: 'tea', tone: 'warm' } },
          { id: 'r2', values: { topic: 'ice', tone: '' } },
        ],
      },
    });
  });

  it.each([
    [
      'a row with more cells than headers',
      'a,b,c,d\n1,2,3,4\n1,2\n1,2,3,4,5\n',
      'Row 4 has 5 cells but there are 4 headers.',
    ],
    ['one header', 'a\n1,2\n', 'Row 2 has 2 cells but there is 1 header.'],
    ['an empty header', 'a,b,,d\n1,2,3,4\n', 'Header 3 is empty.'],
    ['a trailing empty header', 'a,b,\n', 'Header 3 is empty.'],
    ['a duplicate header', 'topic,tone, topic\n', 'Header "topic" appears twice.'],
    ['nothing', '\n\n', NO_HEADER],
  ])('refuses %s', (_, text, error) => expect(tableOfText('csv', text)).toEqual({ error }));

  it('takes 10,000 rows and refuses 10,001 with the count', () => {
    const csv = (n: number) => 'q\n' + Array.from({ length: n }, (_, i) => `row ${i}`).join('\n');
    const ok = tableOfText('csv', csv(MAX_CASE_ROWS));
    expect('table' in ok && ok.table.rows.length).toBe(MAX_CASE_ROWS);
    expect('table' in ok && ok.table.rows.at(-1)).toEqual({ id: 'r10000', values: { q: 'row 9999' } });
    expect(tableOfText('csv', csv(MAX_CASE_ROWS + 1))).toEqual({
      error: 'The table has 10,001 rows; the limit is 10,000.',
    });
  });

  it('reads a paste from a spreadsheet as tab-separated, with quoted multi-line cells', () => {
    const paste = 'topic\tnote\r\ntea\t"two\nlines"\r\nice\t3,5\r\n';
    expect(tableOfPaste(paste)).toMatchObject({
      table: { columns: ['topic', 'note'], rows: [{ values: { note: 'two\nlines' } }, { values: { note: '3,5' } }] },
    });
    expect(tableOfPaste('a,b\n1,2')).toMatchObject({ table: { columns: ['a', 'b'] } });
  });
});

describe('JSON lines', () => {
  it('takes keys as columns in order of first appearance and numbers and booleans as text', () => {
    const text = '{"topic":"tea","n":3}\r\n\n{"ok":true,"topic":"ice","gone":null}\n';
    expect(tableOfJsonl(text)).toEqual({
      table: {
        columns: ['topic', 'n', 'ok', 'gone'],
        rows: [
          { id: 'r1', values: { topic: 'tea', n: '3' } },
          { id: 'r2', values: { ok: 'true', topic: 'ice', gone: '' } },
        ],
      },
    });
  });

  it.each([
    ['a line that is not JSON', '{"a":"1"}\n{oops}\n', 'Line 2 is not a JSON object.'],
    ['an array', '["a"]\n', 'Line 1 is not a JSON object.'],
    ['a nested value', '{"a":"1"}\n\n{"a":{"b":1}}', 'Line 3: the value of "a" is not text, a number or true/false.'],
    ['nothing', '\n', NO_HEADER],
  ])('refuses %s', (_, text, error) => expect(tableOfJsonl(text)).toEqual({ error }));

  it('refuses 10,001 rows', () => {
    const text = Array.from({ length: MAX_CASE_ROWS + 1 }, (_, i) => `{"q":${i}}`).join('\n');
    expect(tableOfJsonl(text)).toEqual({ error: 'The table has 10,001 rows; the limit is 10,000.' });
  });
});

describe('the format of a picked file', () => {
  it.each([
    ['cases.csv', bytes('a,b'), 'csv'],
    ['CASES.TSV', bytes('a\tb'), 'tsv'],
    ['paste.txt', bytes('a\tb'), 'tsv'],
    ['rows.jsonl', bytes('{}'), 'jsonl'],
    ['rows.ndjson', bytes('{}'), 'jsonl'],
    ['book.xlsx', ZIP, 'xlsx'],
    ['book.xlsx', bytes('a,b'), null],
    ['renamed.csv', ZIP, null],
    ['picture.csv', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 0, 1]), null],
    ['notes.docx', ZIP, null],
    ['table.json', bytes('[]'), null],
    ['README', bytes('a,b'), null],
  ])('%s is %s', (name, content, format) => expect(formatOf(name, content)).toBe(format));

  it('has one message for every file it cannot read', () => {
    expect(NOT_A_TABLE).toBe('This file is not CSV, TSV, XLSX or JSONL.');
  });
});

describe('the match report', () => {
  it.each([
    [
      ['topic', 'expected'],
      ['topic', 'tone'],
      ['Matched columns: topic.', 'Placeholders without a column: tone.'],
    ],
    [['x'], ['topic'], ['Matched columns: none.', 'Placeholders without a column: topic.']],
    [['b', 'a'], ['a', 'b'], ['Matched columns: a, b.']],
    [['a'], [], ['Matched columns: none.']],
  ])('columns %j against placeholders %j', (columns, names, lines) =>
    expect(matchLines(matchReport(columns, names))).toEqual(lines),
  );
});

describe('the CSV export', () => {
  it('quotes what needs it and reads back as the same table', () => {
    const table: CaseTable = {
      columns: ['topic', 'note, long', 'expected'],
      rows: [
        { id: 'r1', values: { topic: 'tea', 'note, long': 'say "hi"\nthen go', expected: '=1+1' } },
        { id: 'r2', values: { topic: ' padded ' } },
      ],
    };
    const csv = tableCsv(table);
    expect(csv).toBe('\uFEFFtopic,"note, long",expected\r\ntea,"say ""hi""\nthen go",=1+1\r\n" padded ",,\r\n');
    expect(tableOfText('csv', csv)).toEqual({
      table: {
        ...table,
        rows: [table.rows[0], { id: 'r2', values: { topic: ' padded ', 'note, long': '', expected: '' } }],
      },
    });
  });
});

describe('importing a picked file', () => {
  it.each([
    [
      'cases.csv',
      '\uFEFFtopic\r\ntea\r\n',
      { table: { columns: ['topic'], rows: [{ id: 'r1', values: { topic: 'tea' } }] } },
    ],
    [
      'cases.tsv',
      'topic\tn\ntea\t1\n',
      { table: { columns: ['topic', 'n'], rows: [{ id: 'r1', values: { topic: 'tea', n: '1' } }] } },
    ],
    [
      'cases.jsonl',
      '{"topic":"tea"}',
      { table: { columns: ['topic'], rows: [{ id: 'r1', values: { topic: 'tea' } }] } },
    ],
    ['cases.pdf', '%PDF-1.7', { error: NOT_A_TABLE }],
    ['cases.xlsx', 'topic\ntea', { error: NOT_A_TABLE }],
  ])('%s', async (name, text, out) => expect(await importFile(name, bytes(text))).toEqual(out));

  it('says a broken workbook could not be read', async () => {
    expect(await importFile('book.xlsx', new Uint8Array([...ZIP, 0, 0, 0, 0]))).toEqual({ error: NOT_A_WORKBOOK });
  });
});
