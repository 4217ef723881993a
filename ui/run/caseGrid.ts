import { runCostText, type CostSum } from './costs';
import { cellKey, type RunJob } from './runJob';
import { tokenText, type TokenUsage } from './usage';

/** A result as the grid reads it: a judged answer also carries what the judge's call used. */
type GridJob = RunJob & { judgeUsage?: TokenUsage; judgeCostUsd?: number };

/** Which results a grid column stands for: one per model (one variant fixed) or one per variant. */
export type GridAxis = 'models' | 'variants';

export interface GridRow {
  id: string;
  /** The row's number as the table showed it, from 1. */
  number: number;
  values: Readonly<Record<string, string>>;
}

/** The results of a run over test-case rows, indexed once per change of the result list. */
export interface GridIndex {
  /** In table order. */
  rows: GridRow[];
  /** Variant ids in run order; "" stands for results without one. */
  variants: string[];
  /** Model keys in run order. */
  models: string[];
  /**
   * The samples of each cell by `cellKey(variant, model, row)`, in sample order. Updated in place
   * by the next `indexGrid` (copying 10,000 entries at every flush would cost more than the rest).
   */
  cells: ReadonlyMap<string, readonly RunJob[]>;
  /**
   * Every result of one variant and model by `cellKey(variant, model)`: a column, whichever axis
   * is shown. The same list while none of its results changed, so its summary can be kept.
   */
  pairs: ReadonlyMap<string, readonly RunJob[]>;
  /** The result list indexed. */
  source: readonly RunJob[];
}

export const EMPTY_GRID: GridIndex = {
  rows: [],
  variants: [],
  models: [],
  cells: new Map(),
  pairs: new Map(),
  source: [],
};

export function hasRows(results: readonly RunJob[]): boolean {
  return results.some((r) => r.rowId !== undefined);
}

const sameJobs = (a: readonly RunJob[], b: readonly RunJob[]) => a.length === b.length && a.every((j, i) => j === b[i]);

const bySample = (a: RunJob, b: RunJob) => (a.sample ?? 0) - (b.sample ?? 0);

const sameCell = (a: RunJob, b: RunJob) =>
  a.variantId === b.variantId && a.key === b.key && a.rowId === b.rowId && a.sample === b.sample;

/**
 * Indexes the results that carry a row. Lists whose jobs are the very objects of `previous`
 * are kept from there, so memoised cells and column summaries skip the flushes that leave them
 * unchanged. While a run goes, the flush replaces answered jobs in place; then only their cells
 * and columns are rebuilt, in `previous`'s own cell map, which is not to be read afterwards.
 */
export function indexGrid(results: readonly RunJob[], previous: GridIndex = EMPTY_GRID): GridIndex {
  return (results.length === previous.source.length && answered(results, previous)) || fullIndex(results, previous);
}

/** The index after jobs were replaced in place by jobs of the same cells; nothing when any moved. */
function answered(results: readonly RunJob[], previous: GridIndex): GridIndex | undefined {
  const replaced = new Map<RunJob, RunJob>();
  for (let i = 0; i < results.length; i++) {
    const was = previous.source[i];
    const now = results[i];
    if (was === now) continue;
    if (!sameCell(was, now)) return undefined;
    if (now.rowId !== undefined) replaced.set(was, now);
  }
  if (!replaced.size) return { ...previous, source: results };
  const cells = previous.cells as Map<string, readonly RunJob[]>;
  const pairs = new Map(previous.pairs);
  const swap = (list: readonly RunJob[] | undefined) => (list ?? []).map((j) => replaced.get(j) ?? j);
  const cellKeys = new Set<string>();
  const pairKeys = new Set<string>();
  for (const j of replaced.values()) {
    cellKeys.add(cellKey(j.variantId, j.key, j.rowId));
    pairKeys.add(cellKey(j.variantId, j.key));
  }
  for (const k of cellKeys) cells.set(k, swap(cells.get(k)));
  for (const k of pairKeys) pairs.set(k, swap(pairs.get(k)));
  return { ...previous, cells, pairs, source: results };
}

function push<T>(map: Map<string, T[]>, key: string, item: T) {
  const list = map.get(key);
  if (list) list.push(item);
  else map.set(key, [item]);
}

function fullIndex(results: readonly RunJob[], previous: GridIndex): GridIndex {
  const lists = new Map<string, RunJob[]>();
  const pairLists = new Map<string, RunJob[]>();
  const rows = new Map<string, { id: string; at: number; seen: number; values: Record<string, string> }>();
  const variants = new Set<string>();
  const models = new Set<string>();
  for (const r of results) {
    if (r.rowId === undefined) continue;
    variants.add(r.variantId ?? '');
    models.add(r.key);
    if (!rows.has(r.rowId)) {
      rows.set(r.rowId, { id: r.rowId, at: r.rowIndex ?? Infinity, seen: rows.size, values: r.rowValues ?? {} });
    }
    push(lists, cellKey(r.variantId, r.key, r.rowId), r);
    push(pairLists, cellKey(r.variantId, r.key), r);
  }
  const kept = (old: readonly RunJob[] | undefined, list: RunJob[]) => (old && sameJobs(old, list) ? old : list);
  const cells = new Map<string, readonly RunJob[]>();
  for (const [key, list] of lists) {
    if (list.length > 1) list.sort(bySample);
    cells.set(key, kept(previous.cells.get(key), list));
  }
  const pairs = new Map<string, readonly RunJob[]>();
  for (const [key, list] of pairLists) pairs.set(key, kept(previous.pairs.get(key), list));
  const ordered = [...rows.values()].sort((a, b) => a.at - b.at || a.seen - b.seen);
  return {
    rows: ordered.map((r, i) => ({ id: r.id, number: (Number.isFinite(r.at) ? r.at : i) + 1, values: r.values })),
    variants: [...variants],
    models: [...models],
    cells,
    pairs,
    source: results,
  };
}

export function gridColumns(index: GridIndex, axis: GridAxis): string[] {
  return axis === 'models' ? index.models : index.variants;
}

/** Every result under a column, with the variant or model the other axis holds fixed. */
export function columnJobs(index: GridIndex, axis: GridAxis, fixed: string, column: string): readonly RunJob[] {
  return index.pairs.get(axis === 'models' ? cellKey(fixed, column) : cellKey(column, fixed)) ?? [];
}

/** The cell key of a row under a column, with the variant or model the other axis holds fixed. */
export function gridCell(axis: GridAxis, fixed: string, column: string, rowId: string): string {
  return axis === 'models' ? cellKey(fixed, column, rowId) : cellKey(column, fixed, rowId);
}

/** The samples of one cell of the result list (the expand dialog's view), in sample order. */
export function cellSamples(results: readonly RunJob[], cell: string): RunJob[] {
  return results.filter((r) => cellKey(r.variantId, r.key, r.rowId) === cell).sort(bySample);
}

export interface SampleGroup {
  kind: 'answer' | 'failed';
  /** The trimmed answer, or the failure message. */
  text: string;
  count: number;
}

/** Identical answers (after trimming) as one group, failures by their message; most frequent first. */
export function groupSamples(samples: readonly RunJob[]): SampleGroup[] {
  const groups = new Map<string, SampleGroup>();
  for (const s of samples) {
    if (s.status === 'running') continue;
    const kind = s.status === 'failed' ? 'failed' : 'answer';
    const text = kind === 'failed' ? (s.error ?? '') : (s.outputText ?? '').trim();
    const id = `${kind}\u0000${text}`;
    const g = groups.get(id);
    if (g) g.count++;
    else groups.set(id, { kind, text, count: 1 });
  }
  // The sort is stable: equal counts keep the order of first appearance.
  return [...groups.values()].sort((a, b) => b.count - a.count);
}

export interface PassRate {
  passed: number;
  evaluated: number;
}

/** Of the samples with a verdict, how many passed; nothing when none was evaluated. */
export function passRate(samples: readonly RunJob[]): PassRate | undefined {
  let passed = 0;
  let evaluated = 0;
  for (const s of samples) {
    if (!s.eval) continue;
    evaluated++;
    if (s.eval.passed) passed++;
  }
  return evaluated ? { passed, evaluated } : undefined;
}

export function passRateText(rate: PassRate | undefined): string {
  return rate ? `${rate.passed}/${rate.evaluated} passed` : '';
}

export type CellState = 'queued' | 'running' | 'failed' | 'done';

/** Running while any sample runs; failed when every sample failed. */
export function cellState(samples: readonly RunJob[]): CellState {
  if (!samples.length) return 'queued';
  if (samples.some((s) => s.status === 'running')) return 'running';
  return samples.every((s) => s.status === 'failed') ? 'failed' : 'done';
}

export function meanLatency(samples: readonly RunJob[]): number | undefined {
  let sum = 0;
  let n = 0;
  for (const s of samples) {
    if (s.status !== 'completed' || typeof s.latencyMs !== 'number') continue;
    sum += s.latencyMs;
    n++;
  }
  return n ? sum / n : undefined;
}

/** Nearest rank: the smallest value with at least p of the values at or below it. */
export function percentile(sorted: readonly number[], p: number): number | undefined {
  if (!sorted.length) return undefined;
  const rank = Math.max(1, Math.ceil(p * sorted.length));
  return sorted[Math.min(rank, sorted.length) - 1];
}

export interface ColumnSummary {
  /** Verdicts over every evaluated sample of the column. */
  pass?: PassRate;
  meanLatencyMs?: number;
  p95LatencyMs?: number;
  /** Provider and judge tokens together; absent when no call reported any. */
  tokens?: TokenUsage;
  cost: CostSum;
}

/** One column's figures over its cells; answers still to come are not counted yet. */
export function summarizeColumn(cells: Iterable<readonly RunJob[]>): ColumnSummary {
  let passed = 0;
  let evaluated = 0;
  const latencies: number[] = [];
  let tokens: TokenUsage | undefined;
  const cost: CostSum = { known: 0, priced: 0, unknown: 0 };
  const addTokens = (u: TokenUsage | undefined) => {
    if (!u) return;
    tokens ??= { inputTokens: 0, outputTokens: 0 };
    tokens.inputTokens += u.inputTokens;
    tokens.outputTokens += u.outputTokens;
  };
  for (const cell of cells) {
    for (const s of cell as readonly GridJob[]) {
      if (s.eval) {
        evaluated++;
        if (s.eval.passed) passed++;
      }
      addTokens(s.usage);
      addTokens(s.judgeUsage);
      if (s.status !== 'completed') continue;
      if (typeof s.latencyMs === 'number') latencies.push(s.latencyMs);
      if (typeof s.costUsd === 'number') {
        cost.known += s.costUsd + (s.judgeCostUsd ?? 0);
        cost.priced++;
      } else cost.unknown++;
    }
  }
  const out: ColumnSummary = { cost };
  if (evaluated) out.pass = { passed, evaluated };
  if (latencies.length) {
    latencies.sort((a, b) => a - b);
    out.meanLatencyMs = latencies.reduce((a, b) => a + b, 0) / latencies.length;
    out.p95LatencyMs = percentile(latencies, 0.95);
  }
  if (tokens) out.tokens = tokens;
  return out;
}

/** "8/10 passed (80%) · mean 412 ms · p95 980 ms · 350 → 1280 tok · $0.0123", leaving out what is unknown. */
export function summaryText(s: ColumnSummary): string {
  const parts: string[] = [];
  if (s.pass) parts.push(`${passRateText(s.pass)} (${Math.round((100 * s.pass.passed) / s.pass.evaluated)}%)`);
  if (s.meanLatencyMs !== undefined) parts.push(`mean ${Math.round(s.meanLatencyMs)} ms`);
  if (s.p95LatencyMs !== undefined) parts.push(`p95 ${s.p95LatencyMs} ms`);
  const tok = tokenText(s.tokens);
  if (tok) parts.push(tok);
  const cost = runCostText(s.cost);
  if (cost) parts.push(cost);
  return parts.join(' · ');
}

/** "city: Paris · lang: fr", blank values left out. */
export function rowValuesText(values: Readonly<Record<string, string>>): string {
  return Object.entries(values)
    .filter(([, v]) => v.trim() !== '')
    .map(([k, v]) => `${k}: ${v}`)
    .join(' · ');
}

/** "Row 3", from the row's place in the table. */
export function rowTitle(samples: readonly RunJob[]): string {
  const at = samples[0]?.rowIndex;
  return at === undefined ? 'Row' : `Row ${at + 1}`;
}

/** What the expand dialog shows for a grid cell: every sample, under a title made from them. */
export function expandedRow(
  results: readonly RunJob[],
  variantId: string,
  key: string,
  rowId: string,
  title: (samples: readonly RunJob[]) => string,
): { title: string; job: RunJob | undefined; samples: RunJob[] } {
  const samples = cellSamples(results, cellKey(variantId || undefined, key, rowId));
  return { title: title(samples), job: samples[0], samples };
}

/** The rows to render, [start, end): those in view plus `overscan` either side. */
export function visibleRows(
  firstInView: number,
  viewHeight: number,
  rowPx: number,
  count: number,
  overscan: number,
): { start: number; end: number } {
  const start = Math.min(count, Math.max(0, firstInView - overscan));
  const end = Math.min(count, Math.max(start, firstInView + Math.ceil(viewHeight / rowPx) + overscan));
  return { start, end };
}
