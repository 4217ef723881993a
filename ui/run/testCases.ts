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
