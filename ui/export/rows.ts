import type { Json } from '../lib/types';
import { compilePrompt } from '../run/placeholders';
import type { RunJob } from '../run/runJob';
import type { PromptVariant } from '../run/variants';

export interface ExportOptions {
  includePrompts: boolean;
  includeModelParams: boolean;
  includeRawOutput: boolean;
  includeRatings: boolean;
}

export const DEFAULT_OPTIONS: ExportOptions = {
  includePrompts: true,
  includeModelParams: true,
  includeRawOutput: true,
  includeRatings: true,
};

export type ExportFormat = 'json' | 'csv' | 'xlsx';

export const FORMAT_OPTIONS: Array<{ label: string; value: ExportFormat }> = [
  { label: 'JSON (.json)', value: 'json' },
  { label: 'CSV (.csv)', value: 'csv' },
  { label: 'Excel (.xlsx)', value: 'xlsx' },
];

export const MIME: Record<ExportFormat, string> = {
  json: 'application/json;charset=utf-8',
  csv: 'text/csv;charset=utf-8',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
};

export interface ExportInput {
  sessionId: string;
  scenarioName: string;
  exportedAtIso: string;
  /** The editor text; the prompt of a row whose variant is not in `variants`. */
  promptTemplate: string;
  /** The variant snapshot: each row carries the prompt of the variant that produced it. */
  variants: readonly PromptVariant[];
  promptParameters: Readonly<Record<string, string>>;
  /** The parsed parameters, or the text itself when it does not parse. */
  modelParameters: Json;
  results: readonly RunJob[];
  label: (key: string) => string;
}

/** One evaluator rule's verdict on one result. */
export interface Verdict {
  rule: string;
  passed: boolean;
}

export type Cell = string | number | boolean | null;
/** A row member; the verdict list becomes one cell's text in the CSV and XLSX forms. */
export type RowValue = Cell | Verdict[];
export type Row = Record<string, RowValue>;

export const NO_RUNS = 'No runs available to export.';

/** The parameters text parsed, or kept as text when it is not JSON. */
export function exportedParams(text: string): Json {
  const t = text.trim() === '' ? '{}' : text;
  try {
    return JSON.parse(t) as Json;
  } catch {
    return text;
  }
}

function jsonText(v: unknown): string {
  try {
    return JSON.stringify(v) ?? 'null';
  } catch {
    return 'null';
  }
}

export function runId(position: number): string {
  return `run_${String(position + 1).padStart(3, '0')}`;
}

function verdictsOf(r: RunJob): Verdict[] | null {
  return r.eval ? r.eval.results.map((v) => ({ rule: v.name, passed: v.passed })) : null;
}

/** The names of the test-case values the results ran with, in the order they first appear. */
export function rowValueNames(results: readonly RunJob[]): string[] {
  const names = new Set<string>();
  for (const r of results) if (r.rowValues) for (const n of Object.keys(r.rowValues)) names.add(n);
  return [...names];
}

export function runRows(input: ExportInput, o: ExportOptions): Row[] {
  const byId = new Map(input.variants.map((v) => [v.id, v]));
  const compiled = new Map<string, string>();
  const promptOf = (variantId: string | undefined, rowValues: Readonly<Record<string, string>> | undefined) => {
    const template = (variantId !== undefined ? byId.get(variantId)?.text : undefined) ?? input.promptTemplate;
    // A row's values are what its call was compiled with; only the Values form's prompts repeat.
    if (rowValues) return { template, compiled: compilePrompt(template, rowValues) };
    let out = compiled.get(template);
    if (out === undefined) {
      out = compilePrompt(template, input.promptParameters);
      compiled.set(template, out);
    }
    return { template, compiled: out };
  };
  const names = rowValueNames(input.results);
  const withRows = input.results.some((r) => r.rowId !== undefined || r.sample !== undefined);
  const params = o.includeModelParams ? jsonText(input.modelParameters) : '';
  return input.results.map((r, a) => {
    const row: Row = {
      session_id: input.sessionId,
      scenario_name: input.scenarioName,
      run_id: runId(a),
      timestamp: input.exportedAtIso,
      provider_id: r.providerId,
      model_id: r.modelId,
      model_label: input.label(r.key),
      status: r.status,
      latency_ms: typeof r.latencyMs === 'number' ? r.latencyMs : null,
      output_text: r.outputText ?? '',
      error: r.error ?? '',
      output_asset_count: r.outputAssets?.length ?? 0,
    };
    if (o.includePrompts) {
      const prompt = promptOf(r.variantId, r.rowValues);
      row.prompt_template = prompt.template;
      row.prompt_compiled = prompt.compiled;
    }
    if (o.includeModelParams) row.model_params_json = params;
    if (o.includeRawOutput) {
      row.raw_output_json = jsonText({
        outputText: r.outputText ?? '',
        error: r.error ?? null,
        assets: r.outputAssets ?? [],
      });
    }
    if (o.includeRatings) {
      row.rating_score = r.rating?.score ?? null;
      row.rating_label = r.rating?.label ?? null;
      row.rating_notes = r.rating?.notes ?? null;
    }
    const variant = r.variantId !== undefined ? byId.get(r.variantId) : undefined;
    row.variant_id = r.variantId ?? null;
    row.variant_name = variant?.label ?? null;
    row.input_tokens = r.usage?.inputTokens ?? null;
    row.output_tokens = r.usage?.outputTokens ?? null;
    row.cost_usd = typeof r.costUsd === 'number' ? r.costUsd : null;
    row.evaluator_verdicts = verdictsOf(r);
    if (withRows) {
      row.row_id = r.rowId ?? null;
      // Counted from 1, as the table shows rows.
      row.row_number = r.rowIndex === undefined ? null : r.rowIndex + 1;
      row.sample = r.sample === undefined ? null : r.sample + 1;
    }
    for (const n of names) row[`var_${n}`] = r.rowValues ? (r.rowValues[n] ?? '') : null;
    return row;
  });
}

export function summaryRows(input: ExportInput, o: ExportOptions): Row[] {
  const count = (s: string) => input.results.filter((r) => r.status === s).length;
  const pairs: Array<[string, Cell]> = [
    ['session_id', input.sessionId],
    ['scenario_name', input.scenarioName],
    ['exported_at', input.exportedAtIso],
    ['total_runs', input.results.length],
    ['completed_runs', count('completed')],
    ['failed_runs', count('failed')],
    ['include_prompts', o.includePrompts],
    ['include_model_params', o.includeModelParams],
    ['include_raw_output', o.includeRawOutput],
    ['include_ratings', o.includeRatings],
  ];
  return pairs.map(([metric, value]) => ({ metric, value }));
}

export function exportJson(input: ExportInput, o: ExportOptions, rows: Row[]): string {
  return JSON.stringify(
    {
      exportVersion: '1.0',
      exportedAt: input.exportedAtIso,
      sessionId: input.sessionId,
      scenarioName: input.scenarioName,
      options: o,
      runs: rows,
    },
    null,
    2,
  );
}

/** A verdict list as JSON text: the XLSX form of `evaluator_verdicts`. */
export const verdictsJson = (list: readonly Verdict[]): string => JSON.stringify(list);

/** A verdict list as "rule: pass; rule: fail": the CSV form of `evaluator_verdicts`. */
export const verdictsText = (list: readonly Verdict[]): string =>
  list.map((v) => `${v.rule}: ${v.passed ? 'pass' : 'fail'}`).join('; ');

/**
 * Header = member names in order of first appearance; a missing member is an empty cell and a
 * verdict list becomes the text `list` makes of it.
 */
export function sheetTable(
  rows: readonly Row[],
  list: (v: readonly Verdict[]) => string = verdictsJson,
): { header: string[]; cells: Cell[][] } {
  const header: string[] = [];
  const seen = new Set<string>();
  for (const r of rows) {
    for (const k of Object.keys(r)) {
      if (!seen.has(k)) {
        seen.add(k);
        header.push(k);
      }
    }
  }
  const cell = (v: RowValue | undefined): Cell => (Array.isArray(v) ? list(v) : (v ?? null));
  return { header, cells: rows.map((r) => header.map((h) => cell(r[h]))) };
}

// Spreadsheet programs read a text opening with one of these as a formula.
const FORMULA_START = /^[=+\-@\t\r]/;

function csvField(v: Cell): string {
  if (v === null) return '';
  const s = String(v);
  // A leading quote inside the quoted field keeps the text a text.
  if (typeof v === 'string' && FORMULA_START.test(s)) return `"'${s.replace(/"/g, '""')}"`;
  // A file opening with a bare ID is taken for a SYLK file by spreadsheet programs.
  if (s === 'ID' || /[",\n\r]/.test(s)) return `"${s.replace(/"/g, '""')}"`;
  return s;
}

export function csvText(rows: readonly Row[]): string {
  const { header, cells } = sheetTable(rows, verdictsText);
  return [header, ...cells].map((line) => line.map(csvField).join(',')).join('\n');
}

/** The byte-order mark tells spreadsheet programs the file is UTF-8. */
export const CSV_BOM = '\uFEFF';

export const csvFile = (rows: readonly Row[]): string => CSV_BOM + csvText(rows);

export function slug(name: string): string {
  const s = name
    .toLowerCase()
    .replace(/[^a-z0-9._-]+/g, '-')
    .replace(/^-+|-+$/g, '')
    .slice(0, 80);
  return s || 'session';
}

export function stamp(d: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return (
    `${String(d.getFullYear()).padStart(4, '0')}${two(d.getMonth() + 1)}${two(d.getDate())}` +
    `-${two(d.getHours())}${two(d.getMinutes())}${two(d.getSeconds())}`
  );
}

export function exportFileName(scenarioName: string, sessionId: string, format: ExportFormat, now: Date): string {
  return `lumora-session-${slug(scenarioName || sessionId)}-${stamp(now)}.${format}`;
}

export const exportedDetail = (count: number, format: ExportFormat) =>
  `Exported ${count} run(s) as ${format.toUpperCase()}.`;
