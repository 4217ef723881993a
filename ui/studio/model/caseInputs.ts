import { isJsonObject } from '../../lib/types';
import { MAX_CASE_ROWS, runRows, type CaseRow, type CaseTable, type InputSource } from '../../run/testCases';
import { clampRepeat } from './runPlan';

/** What a run goes over besides the variants and models. */
export interface CaseInputs {
  rows: CaseRow[];
  repeat: number;
}

export const NO_CASES: CaseInputs = { rows: [], repeat: 1 };

function tableOf(v: unknown): CaseTable | undefined {
  if (!isJsonObject(v) || !Array.isArray(v.columns) || !Array.isArray(v.rows)) return undefined;
  const rows: CaseRow[] = [];
  for (const r of v.rows.slice(0, MAX_CASE_ROWS)) {
    if (!isJsonObject(r) || typeof r.id !== 'string' || !isJsonObject(r.values)) continue;
    const values: Record<string, string> = {};
    for (const [k, x] of Object.entries(r.values)) if (typeof x === 'string') values[k] = x;
    rows.push({ id: r.id, values });
  }
  return { columns: v.columns.filter((c): c is string => typeof c === 'string'), rows };
}

/**
 * The rows and repeat a saved studio state asks for: its inline `testCases` table with its
 * `inputSource` and `selectedRows`, and `repeat`. Anything else runs the Values form once.
 */
export function caseInputsOf(state: unknown): CaseInputs {
  if (!isJsonObject(state)) return NO_CASES;
  const table = tableOf(state.testCases);
  const source: InputSource =
    state.inputSource === 'all' || state.inputSource === 'selected' ? state.inputSource : 'values';
  const selected = new Set(
    Array.isArray(state.selectedRows) ? state.selectedRows.filter((id): id is string => typeof id === 'string') : [],
  );
  const repeat = typeof state.repeat === 'number' ? clampRepeat(state.repeat) : 1;
  return { rows: table ? runRows(table, source, selected) : [], repeat };
}
