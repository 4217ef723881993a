/** A table of inputs: each row fills the prompt's placeholders for one pass of the run. */
export interface CaseRow {
  /** Stable within the table; survives edits, sorting and reloads. */
  id: string;
  values: Record<string, string>;
}

export interface CaseTable {
  /** Placeholders of the variants (as they appear) and columns the user added, in order. */
  columns: string[];
  rows: CaseRow[];
}

/** Where a run takes its inputs: the Values form, every row, or the checked rows. */
export type InputSource = 'values' | 'all' | 'selected';

export const MAX_CASE_ROWS = 10_000;
export const MAX_REPEAT = 10;

export const EMPTY_TABLE: CaseTable = { columns: [], rows: [] };

/** The rows a run goes over; none means one pass with the Values form. */
export function runRows(table: CaseTable, source: InputSource, selected: ReadonlySet<string>): CaseRow[] {
  if (source === 'all') return table.rows;
  if (source === 'selected') return table.rows.filter((r) => selected.has(r.id));
  return [];
}

/** Calls a run makes: rows (or the one Values pass) × variants × models × repeats. */
export function runCallCount(rows: number, variants: number, models: number, repeat: number): number {
  return Math.max(rows, 1) * variants * models * Math.max(1, Math.min(MAX_REPEAT, Math.floor(repeat) || 1));
}

/** The names a column may not take: empty, or one the table already has. */
export const COLUMN_EMPTY = 'A column needs a name.';
export const columnTaken = (name: string) => `The table already has a column “${name}”.`;
export const TABLE_FULL = `The table holds at most ${MAX_CASE_ROWS.toLocaleString('en-US')} rows.`;

/** The placeholders of every variant, in order of first appearance across the variants. */
export function variantNames(texts: readonly string[], detect: (text: string) => string[]): string[] {
  const out: string[] = [];
  const seen = new Set<string>();
  for (const t of texts)
    for (const n of detect(t))
      if (!seen.has(n)) {
        seen.add(n);
        out.push(n);
      }
  return out;
}

/**
 * The table as shown: its own columns, then each placeholder it has no column for yet. A
 * placeholder taken out of the prompts keeps its column only while the table holds it.
 */
export function withPlaceholderColumns(table: CaseTable, names: readonly string[]): CaseTable {
  const have = new Set(table.columns);
  const missing = names.filter((n) => !have.has(n));
  return missing.length ? { ...table, columns: [...table.columns, ...missing] } : table;
}

/** "r" and the smallest number above every number an id of the table uses. */
export function newRowId(table: CaseTable): string {
  let max = 0;
  for (const r of table.rows) {
    const m = /^r(\d+)$/.exec(r.id);
    if (m) max = Math.max(max, Number(m[1]));
  }
  return `r${max + 1}`;
}

export function addRow(table: CaseTable): CaseTable | { error: string } {
  if (table.rows.length >= MAX_CASE_ROWS) return { error: TABLE_FULL };
  return { ...table, rows: [...table.rows, { id: newRowId(table), values: {} }] };
}

/** The copy goes right below its row. */
export function duplicateRow(table: CaseTable, id: string): CaseTable | { error: string } {
  const at = table.rows.findIndex((r) => r.id === id);
  if (at < 0) return table;
  if (table.rows.length >= MAX_CASE_ROWS) return { error: TABLE_FULL };
  const rows = [...table.rows];
  rows.splice(at + 1, 0, { id: newRowId(table), values: { ...table.rows[at].values } });
  return { ...table, rows };
}

/** Rows taken out with the places they held, so an Undo can put them back. */
export interface RemovedRows {
  rows: Array<{ row: CaseRow; index: number }>;
}

export function deleteRows(table: CaseTable, ids: ReadonlySet<string>): { table: CaseTable; removed: RemovedRows } {
  const removed: RemovedRows = { rows: [] };
  const rows = table.rows.filter((row, index) => {
    if (!ids.has(row.id)) return true;
    removed.rows.push({ row, index });
    return false;
  });
  return { table: { ...table, rows }, removed };
}

/**
 * Puts removed rows back at their old places in whatever the table is by now. A second Undo
 * doubles nothing; a row whose id a new row took meanwhile comes back under a fresh id.
 */
export function restoreRows(table: CaseTable, removed: RemovedRows): CaseTable {
  const byId = new Map(table.rows.map((r) => [r.id, r]));
  let rows = [...table.rows];
  for (const { row, index } of removed.rows) {
    const other = byId.get(row.id);
    if (other === row) continue;
    const back = other ? { ...row, id: newRowId({ columns: [], rows }) } : row;
    byId.set(back.id, back);
    rows.splice(Math.min(index, rows.length), 0, back);
  }
  rows = rows.slice(0, MAX_CASE_ROWS);
  const columns = [...table.columns];
  for (const { row } of removed.rows)
    for (const c of Object.keys(row.values)) if (!columns.includes(c)) columns.push(c);
  return { columns, rows };
}

/** Editing a cell of a placeholder column the table did not hold yet adds that column. */
export function editCell(table: CaseTable, id: string, column: string, value: string): CaseTable {
  const rows = table.rows.map((r) => (r.id === id ? { ...r, values: { ...r.values, [column]: value } } : r));
  const columns = table.columns.includes(column) ? table.columns : [...table.columns, column];
  return { columns, rows };
}

export function addColumn(table: CaseTable, name: string): CaseTable | { error: string } {
  const n = name.trim();
  if (!n) return { error: COLUMN_EMPTY };
  if (table.columns.includes(n)) return { error: columnTaken(n) };
  return { ...table, columns: [...table.columns, n] };
}

/** The column keeps its place and its cells. */
export function renameColumn(table: CaseTable, from: string, to: string): CaseTable | { error: string } {
  const n = to.trim();
  if (n === from || !table.columns.includes(from)) return table;
  if (!n) return { error: COLUMN_EMPTY };
  if (table.columns.includes(n)) return { error: columnTaken(n) };
  const rows = table.rows.map((r) => {
    if (!Object.hasOwn(r.values, from)) return r;
    const values: Record<string, string> = {};
    for (const [k, v] of Object.entries(r.values)) values[k === from ? n : k] = v;
    return { ...r, values };
  });
  return { columns: table.columns.map((c) => (c === from ? n : c)), rows };
}

/** A column taken out with its cells by row id, so an Undo can put it back. */
export interface RemovedColumn {
  name: string;
  index: number;
  cells: Map<string, string>;
}

export function removeColumn(table: CaseTable, name: string): { table: CaseTable; removed: RemovedColumn } {
  const cells = new Map<string, string>();
  const rows = table.rows.map((r) => {
    if (!Object.hasOwn(r.values, name)) return r;
    cells.set(r.id, r.values[name]);
    const values = { ...r.values };
    delete values[name];
    return { ...r, values };
  });
  const index = table.columns.indexOf(name);
  return { table: { columns: table.columns.filter((c) => c !== name), rows }, removed: { name, index, cells } };
}

export function restoreColumn(table: CaseTable, removed: RemovedColumn): CaseTable {
  const columns = table.columns.filter((c) => c !== removed.name);
  columns.splice(Math.max(0, Math.min(removed.index, columns.length)), 0, removed.name);
  const rows = table.rows.map((r) =>
    removed.cells.has(r.id) ? { ...r, values: { ...r.values, [removed.name]: removed.cells.get(r.id)! } } : r,
  );
  return { columns, rows };
}

/** Selected ids that still name a row, in table order. */
export function liveSelection(table: CaseTable, selected: readonly string[]): string[] {
  const want = new Set(selected);
  return table.rows.filter((r) => want.has(r.id)).map((r) => r.id);
}

/** The Run button: the plain form for one Values pass, else the number of calls. */
export function runCountLabel(
  running: boolean,
  variantsWithText: number,
  models: number,
  rows: number,
  repeat: number,
  plain: string,
): string {
  if (running || (rows === 0 && repeat <= 1)) return plain;
  const count = runCallCount(rows, Math.max(variantsWithText, 1), Math.max(models, 1), repeat);
  return count > 1 ? `Run (${count})` : plain;
}

/** A typed repeat count held to 1–10; what is not a number is 1. */
export function clampRepeat(value: unknown): number {
  const n = typeof value === 'number' ? value : Number(value);
  if (!Number.isFinite(n)) return 1;
  return Math.max(1, Math.min(MAX_REPEAT, Math.floor(n)));
}

/** The Values form with a row's cells over it: a cell wins where it is not empty. */
export function mergedValues(form: Readonly<Record<string, string>>, row: CaseRow): Record<string, string> {
  const out = { ...form };
  for (const [k, v] of Object.entries(row.values)) if (v !== '') out[k] = v;
  return out;
}
