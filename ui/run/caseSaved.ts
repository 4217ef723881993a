import { isJsonObject } from '../lib/types';
import { MAX_CASE_ROWS, type CaseRow, type CaseTable, type InputSource } from './testCases';

/** A table up to both of these stays inside the saved form; a larger one goes to a file beside it. */
export const INLINE_ROWS = 200;
export const INLINE_BYTES = 64 * 1024;

export interface InlineCases {
  columns: string[];
  rows: CaseRow[];
}

/** A table kept in a file below the downloads folder. */
export interface CasesFile {
  file: string;
  rowCount: number;
  columns: string[];
}

export type SavedCases = InlineCases | CasesFile;

export const TABLE_FILE = 'test-cases.json';

/** Empty cells are left out of the saved form; a missing cell reads as empty. */
export function inlineCases(table: CaseTable): InlineCases {
  return {
    columns: [...table.columns],
    rows: table.rows.map((r) => {
      const values: Record<string, string> = {};
      for (const [k, v] of Object.entries(r.values)) if (v !== '') values[k] = v;
      return { id: r.id, values };
    }),
  };
}

export function fitsInline(table: CaseTable, text: string): boolean {
  return table.rows.length <= INLINE_ROWS && new TextEncoder().encode(text).length <= INLINE_BYTES;
}

const isId = (v: unknown): v is string => typeof v === 'string' && v.length >= 1 && v.length <= 64;

/** A saved inline table, checked member by member; what is not a table is null. */
export function tableOfSaved(v: unknown): CaseTable | null {
  if (!isJsonObject(v) || !Array.isArray(v.columns) || !Array.isArray(v.rows)) return null;
  const columns: string[] = [];
  for (const c of v.columns) if (typeof c === 'string' && c.trim() && !columns.includes(c)) columns.push(c);
  const rows: CaseRow[] = [];
  const ids = new Set<string>();
  for (const r of v.rows) {
    if (rows.length >= MAX_CASE_ROWS) break;
    if (!isJsonObject(r) || !isId(r.id) || ids.has(r.id)) continue;
    const values: Record<string, string> = {};
    if (isJsonObject(r.values))
      for (const [k, x] of Object.entries(r.values)) {
        if (typeof x === 'string') values[k] = x;
        else if (typeof x === 'number' || typeof x === 'boolean') values[k] = String(x);
        else continue;
        if (!columns.includes(k)) columns.push(k);
      }
    ids.add(r.id);
    rows.push({ id: r.id, values });
  }
  return { columns, rows };
}

/** The reference to a table kept in a file, or null. */
export function casesFileOf(v: unknown): CasesFile | null {
  if (!isJsonObject(v) || typeof v.file !== 'string' || !v.file.trim()) return null;
  const rowCount = typeof v.rowCount === 'number' && Number.isInteger(v.rowCount) && v.rowCount >= 0 ? v.rowCount : 0;
  const columns = Array.isArray(v.columns) ? v.columns.filter((c): c is string => typeof c === 'string') : [];
  return { file: v.file, rowCount, columns };
}

/**
 * The saved form of a table: inline when small, else written whole to `relativePath` with the
 * reference in its place. Rejects when the file cannot be written.
 */
export async function keepCases(
  table: CaseTable,
  relativePath: string,
  write: (relativePath: string, bytes: Uint8Array) => Promise<unknown>,
): Promise<SavedCases> {
  const inline = inlineCases(table);
  const text = JSON.stringify(inline);
  if (fitsInline(table, text)) return inline;
  await write(relativePath, new TextEncoder().encode(text));
  return { file: relativePath, rowCount: table.rows.length, columns: inline.columns };
}

export const CASES_UNREADABLE = 'The saved test cases could not be read.';

/** Reads a table file; rejects with CASES_UNREADABLE when it holds no table. */
export async function readCasesFile(
  ref: CasesFile,
  read: (relativePath: string) => Promise<Uint8Array>,
): Promise<CaseTable> {
  const bytes = await read(ref.file);
  let parsed: unknown;
  try {
    parsed = JSON.parse(new TextDecoder().decode(bytes));
  } catch {
    throw new Error(CASES_UNREADABLE);
  }
  const table = tableOfSaved(parsed);
  if (!table) throw new Error(CASES_UNREADABLE);
  return table;
}

/** The input choice as saved; anything else is the Values form. */
export function inputSourceOf(v: unknown): InputSource {
  return v === 'all' || v === 'selected' ? v : 'values';
}
