import type { Json } from '../lib/types';
import { compilePrompt } from '../studio/model/placeholders';
import type { RunJob } from '../studio/model/runJob';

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
  promptTemplate: string;
  promptParameters: Readonly<Record<string, string>>;
  /** The parsed parameters, or the text itself when it does not parse. */
  modelParameters: Json;
  results: readonly RunJob[];
  label: (key: string) => string;
}

export type Cell = string | number | boolean | null;
export type Row = Record<string, Cell>;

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

export function runRows(input: ExportInput, o: ExportOptions): Row[] {
  const compiled = o.includePrompts ? compilePrompt(input.promptTemplate, input.promptParameters) : '';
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
      row.prompt_template = input.promptTemplate;
      row.prompt_compiled = compiled;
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

/** Header = member names in order of first appearance; a missing member is an empty cell. */
export function sheetTable(rows: readonly Row[]): { header: string[]; cells: Cell[][] } {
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
  return { header, cells: rows.map((r) => header.map((h) => r[h] ?? null)) };
}

function csvField(v: Cell): string {
  if (v === null) return '';
  const s = String(v);
  // A file opening with a bare ID is taken for a SYLK file by spreadsheet programs.
  if (s === 'ID' || /[",\n\r]/.test(s)) return `"${s.replace(/"/g, '""')}"`;
  return s;
}

export function csvText(rows: readonly Row[]): string {
  const { header, cells } = sheetTable(rows);
  return [header, ...cells].map((line) => line.map(csvField).join(',')).join('\n');
}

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
