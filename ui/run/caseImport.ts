import { MAX_CASE_ROWS, type CaseTable } from './testCases';
import { NOT_A_WORKBOOK, xlsxFirstSheet } from './xlsxSheet';

export const NOT_A_TABLE = 'This file is not CSV, TSV, XLSX or JSONL.';
export const NO_HEADER = 'The file has no header row.';
export const tooManyCells = (row: number, cells: number, headers: number) =>
  `Row ${row} has ${cells} cells but there ${headers === 1 ? 'is 1 header' : `are ${headers} headers`}.`;
export const emptyHeader = (n: number) => `Header ${n} is empty.`;
export const twiceHeader = (name: string) => `Header "${name}" appears twice.`;
export const tooManyRows = (rows: number) =>
  `The table has ${rows.toLocaleString('en-US')} rows; the limit is ${MAX_CASE_ROWS.toLocaleString('en-US')}.`;
export const notAnObject = (line: number) => `Line ${line} is not a JSON object.`;
export const badJsonValue = (line: number, key: string) =>
  `Line ${line}: the value of "${key}" is not text, a number or true/false.`;

export type TableFormat = 'csv' | 'tsv' | 'xlsx' | 'jsonl';
export type Imported = { table: CaseTable } | { error: string };

/** The format a picked file is read as: by its name, and a zip is only ever a workbook. */
export function formatOf(fileName: string, bytes: Uint8Array): TableFormat | null {
  const ext = /\.([A-Za-z0-9]+)$/.exec(fileName)?.[1]?.toLowerCase() ?? '';
  const zip = bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && bytes[2] === 3 && bytes[3] === 4;
  if (ext === 'xlsx') return zip ? 'xlsx' : null;
  if (zip) return null;
  // A NUL byte never appears in a text table; such a file is binary whatever its name says.
  if (bytes.subarray(0, 65536).includes(0)) return null;
  if (ext === 'csv') return 'csv';
  if (ext === 'tsv' || ext === 'tab') return 'tsv';
  if (ext === 'jsonl' || ext === 'ndjson') return 'jsonl';
  if (ext === 'txt') return 'tsv';
  return null;
}

/**
 * Records of a delimited text: quoted fields may hold the delimiter, line breaks and doubled
 * quotes; lines end in LF or CRLF; a leading byte-order mark is dropped.
 */
export function parseDelimited(text: string, delimiter: string): string[][] {
  const records: string[][] = [];
  let field = '';
  let record: string[] = [];
  let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  const n = text.length;
  let quoted = false;
  let started = false;
  while (i < n) {
    const c = text[i];
    if (quoted) {
      if (c === '"') {
        if (text[i + 1] === '"') {
          field += '"';
          i += 2;
          continue;
        }
        quoted = false;
        i++;
        continue;
      }
      // Copy up to the next quote in one step; a large file is mostly plain runs.
      const next = text.indexOf('"', i);
      const end = next < 0 ? n : next;
      field += text.slice(i, end);
      i = end;
      continue;
    }
    if (c === '"' && field === '') {
      quoted = true;
      started = true;
      i++;
    } else if (c === delimiter) {
      record.push(field);
      field = '';
      started = true;
      i++;
    } else if (c === '\n' || c === '\r') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      started = false;
      i += c === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      let j = i + 1;
      while (j < n) {
        const d = text[j];
        if (d === delimiter || d === '\n' || d === '\r' || d === '"') break;
        j++;
      }
      // A quote inside an unquoted field is kept as it stands.
      if (j < n && text[j] === '"') j++;
      field += text.slice(i, j);
      started = true;
      i = j;
    }
  }
  if (started || field !== '' || record.length) {
    record.push(field);
    records.push(record);
  }
  return records;
}

/** Whether a record is a blank line (or a line of empty cells only); such lines are skipped. */
const blank = (cells: readonly string[]) => cells.every((c) => c === '');

/**
 * The table of a grid whose first record holds the headers. Row numbers in messages count the
 * header as row 1, as a spreadsheet shows them.
 */
export function tableOfGrid(grid: readonly string[][]): Imported {
  const at = grid.findIndex((r) => !blank(r));
  if (at < 0) return { error: NO_HEADER };
  const headers = grid[at].map((h) => h.trim());
  const seen = new Set<string>();
  for (let k = 0; k < headers.length; k++) {
    if (!headers[k]) return { error: emptyHeader(k + 1) };
    if (seen.has(headers[k])) return { error: twiceHeader(headers[k]) };
    seen.add(headers[k]);
  }
  const rows: CaseTable['rows'] = [];
  let count = 0;
  for (let i = at + 1; i < grid.length; i++) {
    const cells = grid[i];
    if (blank(cells)) continue;
    if (cells.length > headers.length) return { error: tooManyCells(i + 1, cells.length, headers.length) };
    count++;
    if (count > MAX_CASE_ROWS) continue;
    const values: Record<string, string> = {};
    for (let k = 0; k < headers.length; k++) values[headers[k]] = cells[k] ?? '';
    rows.push({ id: `r${count}`, values });
  }
  if (count > MAX_CASE_ROWS) return { error: tooManyRows(count) };
  return { table: { columns: headers, rows } };
}

/** One object per line; its keys are the columns, in order of first appearance. */
export function tableOfJsonl(text: string): Imported {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const columns: string[] = [];
  const known = new Set<string>();
  const rows: CaseTable['rows'] = [];
  let count = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i].trim();
    if (!line) continue;
    let obj: unknown;
    try {
      obj = JSON.parse(line);
    } catch {
      return { error: notAnObject(i + 1) };
    }
    if (typeof obj !== 'object' || obj === null || Array.isArray(obj)) return { error: notAnObject(i + 1) };
    const values: Record<string, string> = {};
    for (const [k, v] of Object.entries(obj as Record<string, unknown>)) {
      const key = k.trim();
      if (!key) return { error: emptyHeader(known.size + 1) };
      if (v === null) values[key] = '';
      else if (typeof v === 'string') values[key] = v;
      else if (typeof v === 'number' || typeof v === 'boolean') values[key] = String(v);
      else return { error: badJsonValue(i + 1, key) };
      if (!known.has(key)) {
        known.add(key);
        columns.push(key);
      }
    }
    count++;
    if (count <= MAX_CASE_ROWS) rows.push({ id: `r${count}`, values });
  }
  if (!columns.length && !rows.length) return { error: NO_HEADER };
  if (count > MAX_CASE_ROWS) return { error: tooManyRows(count) };
  return { table: { columns, rows } };
}

/** Text pasted from a spreadsheet is tab-separated; a paste without a tab in its first line is CSV. */
export function tableOfPaste(text: string): Imported {
  const first = text.replace(/^\uFEFF/, '').split(/\r?\n/, 1)[0] ?? '';
  return tableOfGrid(parseDelimited(text, first.includes('\t') ? '\t' : ','));
}

export function tableOfText(format: Exclude<TableFormat, 'xlsx'>, text: string): Imported {
  if (format === 'jsonl') return tableOfJsonl(text);
  return tableOfGrid(parseDelimited(text, format === 'tsv' ? '\t' : ','));
}

/** A picked file as a table, or the one message that says why nothing was imported. */
export async function importFile(fileName: string, bytes: Uint8Array): Promise<Imported> {
  const format = formatOf(fileName, bytes);
  if (!format) return { error: NOT_A_TABLE };
  if (format !== 'xlsx') return tableOfText(format, new TextDecoder().decode(bytes));
  try {
    return tableOfGrid(await xlsxFirstSheet(bytes));
  } catch {
    return { error: NOT_A_WORKBOOK };
  }
}

/** What an import found against the placeholders of the prompts. */
export interface MatchReport {
  matched: string[];
  missing: string[];
}

export function matchReport(columns: readonly string[], placeholders: readonly string[]): MatchReport {
  const have = new Set(columns);
  return {
    matched: placeholders.filter((p) => have.has(p)),
    missing: placeholders.filter((p) => !have.has(p)),
  };
}

export function matchLines(r: MatchReport): string[] {
  const lines = [`Matched columns: ${r.matched.length ? r.matched.join(', ') : 'none'}.`];
  if (r.missing.length) lines.push(`Placeholders without a column: ${r.missing.join(', ')}.`);
  return lines;
}

export const importedDetail = (rows: number) => `Imported ${rows.toLocaleString('en-US')} row${rows === 1 ? '' : 's'}.`;

function csvField(s: string): string {
  return /[",\n\r]/.test(s) || s !== s.trim() ? `"${s.replace(/"/g, '""')}"` : s;
}

/**
 * The table as CSV with a byte-order mark, so spreadsheet programs read it as UTF-8. Cells are
 * written as they stand (no formula guard): the file is meant to come back in as the same inputs.
 */
export function tableCsv(table: CaseTable): string {
  const lines = [table.columns.map(csvField).join(',')];
  for (const r of table.rows) lines.push(table.columns.map((c) => csvField(r.values[c] ?? '')).join(','));
  return '\uFEFF' + lines.join('\r\n') + '\r\n';
}
