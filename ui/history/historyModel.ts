import { withoutInlineMedia } from '../core/assets';
import { rowPartOf, type SavedAsset, type SnapshotRun } from '../run/snapshot';
import { isJsonObject } from '../lib/types';
import type { EvalOutcome } from '../run/evaluators';
import { diffWords, sideOf, type DiffPart } from './textDiff';
import { cellKey, jobCell, type RunJob } from '../run/runJob';
import { signed, usageOf, type TokenUsage } from '../run/usage';
import type { PromptVariant } from '../run/variants';
import { costOf, runCostText } from '../run/costs';

/** One row of the history list as the native side lists it. */
export interface HistorySummary {
  run_id: string;
  started_at: string;
  ended_at: string;
  scenario_id: string | null;
  prompt_line: string;
  model_count: number;
  completed_count: number;
  failed_count: number;
  /** Stop ended the run before every call had answered. */
  stopped?: boolean;
  /** USD of the answers whose cost is known; null when none is. */
  cost_usd?: number | null;
  /** Answers without a known cost. */
  unpriced_count?: number;
}

/** One stored result, as `history_get` answers it. */
export interface HistoryResultDto {
  variant_id: string | null;
  model_key: string;
  provider_id: string;
  model_id: string;
  status: 'completed' | 'failed';
  output_text: string | null;
  error: string | null;
  latency_ms: number | null;
  usage: TokenUsage | null;
  /** USD at the prices when the answer arrived; null or absent when unknown. */
  cost_usd?: number | null;
  eval: EvalOutcome | null;
  assets: SavedAsset[];
  /** The test-case row and sample; null when the run had none (absent in older records). */
  row_id?: string | null;
  row_index?: number | null;
  row_values?: Record<string, string> | null;
  sample?: number | null;
}

export interface HistoryRunDto extends HistorySummary {
  studio_state: unknown;
  results: HistoryResultDto[];
}

/** What `history_record` takes for one result. */
export interface HistoryResultInput {
  variantId?: string;
  modelKey: string;
  providerId: string;
  modelId: string;
  status: 'completed' | 'failed';
  outputText?: string;
  error?: string;
  latencyMs?: number;
  usage?: TokenUsage;
  costUsd?: number;
  eval?: EvalOutcome;
  assets: Array<Pick<SavedAsset, 'type' | 'relativePath' | 'fileName'>>;
  rowId?: string;
  rowIndex?: number;
  rowValues?: Record<string, string>;
  sample?: number;
  /** The result's place in the run; a result recorded again at its place replaces the earlier one. */
  position?: number;
}

/** Media of run `runId` lie below this folder of the downloads folder. */
export function historyFolder(runId: string): string {
  return `history/${runId}/`;
}

/**
 * The record of a run's answered results in list order, with the media the copy step saved for
 * each (matched by cell) and, when given, each result's place in the run. Results still running
 * are left out.
 */
export function recordResults(
  results: readonly RunJob[],
  saved: readonly SnapshotRun[],
  positions?: readonly number[],
): HistoryResultInput[] {
  const assets = new Map<string, SavedAsset[]>();
  for (const s of saved) {
    if (s.status === 'completed') assets.set(cellKey(s.variantId, s.modelKey, s.rowId, s.sample), s.assets);
  }
  const out: HistoryResultInput[] = [];
  for (const [i, r] of results.entries()) {
    if (r.status !== 'completed' && r.status !== 'failed') continue;
    const entry: HistoryResultInput = {
      modelKey: r.key,
      providerId: r.providerId,
      modelId: r.modelId,
      status: r.status,
      assets: (assets.get(jobCell(r)) ?? []).map(({ type, relativePath, fileName }) => ({
        type,
        relativePath,
        fileName,
      })),
      ...rowPartOf(r),
    };
    if (positions) entry.position = positions[i];
    if (r.variantId) entry.variantId = r.variantId;
    if (r.status === 'completed') entry.outputText = withoutInlineMedia(r.outputText ?? '');
    else entry.error = r.error ?? '';
    if (typeof r.latencyMs === 'number') entry.latencyMs = r.latencyMs;
    if (r.usage) entry.usage = r.usage;
    if (typeof r.costUsd === 'number') entry.costUsd = r.costUsd;
    if (r.eval) entry.eval = r.eval;
    out.push(entry);
  }
  return out;
}

/** Notes the files a batch of a run saved, so the copy step of a later batch picks other names. */
export function markSaved(taken: Set<string>, saved: readonly SnapshotRun[]): void {
  for (const r of saved) for (const a of r.assets) taken.add(a.relativePath);
}

/** The stored results in the shape the snapshot restorer reads (assets resolved there). */
export function asSnapshotRuns(results: readonly HistoryResultDto[]): { runs: unknown[] } {
  return {
    runs: results.map((r) => ({
      ...(r.variant_id ? { variantId: r.variant_id } : {}),
      modelKey: r.model_key,
      providerId: r.provider_id,
      modelId: r.model_id,
      status: r.status,
      error: r.error ?? '',
      outputText: r.output_text ?? '',
      latencyMs: r.latency_ms ?? undefined,
      assets: r.assets,
      ...(typeof r.row_id === 'string' ? { rowId: r.row_id, rowIndex: r.row_index, rowValues: r.row_values } : {}),
      ...(typeof r.sample === 'number' ? { sample: r.sample } : {}),
    })),
  };
}

/** Adds back what the snapshot form does not carry: evaluation, usage and cost. */
export function withVerdicts(restored: RunJob[], stored: readonly HistoryResultDto[]): RunJob[] {
  return restored.map((job, i) => {
    const s = stored[i];
    if (!s) return job;
    const out: RunJob = { ...job };
    const usage = usageOf(s.usage);
    if (usage) out.usage = usage;
    const cost = costOf(s.cost_usd);
    if (cost !== undefined) out.costUsd = cost;
    if (isJsonObject(s.eval) && typeof s.eval.passed === 'boolean') out.eval = s.eval;
    return out;
  });
}

/** The variants and model columns of a stored run's matrix, from its workspace and results. */
export function matrixOf(state: unknown, results: readonly RunJob[]): { variants: PromptVariant[]; models: string[] } {
  const models: string[] = [];
  for (const r of results) if (!models.includes(r.key)) models.push(r.key);
  const variants: PromptVariant[] = [];
  const list = isJsonObject(state) && Array.isArray(state.promptVariants) ? state.promptVariants : [];
  for (const v of list) {
    if (isJsonObject(v) && typeof v.id === 'string' && typeof v.label === 'string' && typeof v.text === 'string') {
      variants.push({ id: v.id, label: v.label, text: v.text });
    }
  }
  // Results of variants the workspace no longer lists still get a row.
  for (const r of results) {
    const id = r.variantId ?? 'v1';
    if (!variants.some((v) => v.id === id)) variants.push({ id, label: id, text: '' });
  }
  return { variants, models };
}

/** The list filter: the trimmed, lower-cased text in the prompt's first line. */
export function filterRuns(runs: readonly HistorySummary[], filter: string): HistorySummary[] {
  const f = filter.trim().toLowerCase();
  if (!f) return [...runs];
  return runs.filter((r) => r.prompt_line.toLowerCase().includes(f));
}

/** "16 Dec, 18:04:05" in the local time zone; the stored text when it is no time. */
export function runTime(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleString(undefined, {
    day: 'numeric',
    month: 'short',
    hour: '2-digit',
    minute: '2-digit',
    second: '2-digit',
  });
}

export function countsText(r: HistorySummary): string {
  const models = `${r.model_count} model${r.model_count === 1 ? '' : 's'}`;
  const cost = runCostText({
    known: costOf(r.cost_usd) ?? 0,
    priced: costOf(r.cost_usd) === undefined ? 0 : 1,
    unknown: r.unpriced_count ?? 0,
  });
  const costPart = costOf(r.cost_usd) === undefined ? '' : ` · ${cost}`;
  return `${models} · ${r.completed_count} completed · ${r.failed_count} failed${r.stopped ? ' · stopped' : ''}${costPart}`;
}

export type Verdict = 'passed' | 'failed' | 'none';

function verdictOf(job: RunJob | undefined): Verdict {
  if (!job?.eval) return 'none';
  return job.eval.passed ? 'passed' : 'failed';
}

/** One cell of the comparison of a stored run with the current one. */
export interface ComparedCell {
  key: string;
  variantId?: string;
  modelKey: string;
  before?: RunJob;
  after?: RunJob;
  /** Current minus stored, when both have it. */
  latencyDelta?: number;
  inputDelta?: number;
  outputDelta?: number;
  verdictChanged: boolean;
}

/**
 * Pairs the cells of two runs by variant and model key: the stored run's cells in its order,
 * then cells only the current run has.
 */
export function compareRuns(stored: readonly RunJob[], current: readonly RunJob[]): ComparedCell[] {
  const now = new Map<string, RunJob>();
  for (const r of current) now.set(cellKey(r.variantId, r.key), r);
  const seen = new Set<string>();
  const cells: ComparedCell[] = [];
  const add = (key: string, before: RunJob | undefined, after: RunJob | undefined) => {
    const any = (before ?? after)!;
    const cell: ComparedCell = {
      key,
      variantId: any.variantId,
      modelKey: any.key,
      before,
      after,
      verdictChanged: !!before && !!after && verdictOf(before) !== verdictOf(after),
    };
    if (typeof before?.latencyMs === 'number' && typeof after?.latencyMs === 'number') {
      cell.latencyDelta = after.latencyMs - before.latencyMs;
    }
    if (before?.usage && after?.usage) {
      cell.inputDelta = after.usage.inputTokens - before.usage.inputTokens;
      cell.outputDelta = after.usage.outputTokens - before.usage.outputTokens;
    }
    cells.push(cell);
  };
  for (const r of stored) {
    const key = cellKey(r.variantId, r.key);
    seen.add(key);
    add(key, r, now.get(key));
  }
  for (const [key, r] of now) if (!seen.has(key)) add(key, undefined, r);
  return cells;
}

/** "+120 ms · +3 → −10 tok"; only the differences that exist. */
export function deltaText(c: ComparedCell): string {
  const parts: string[] = [];
  if (c.latencyDelta !== undefined) parts.push(`${signed(c.latencyDelta)} ms`);
  if (c.inputDelta !== undefined && c.outputDelta !== undefined) {
    parts.push(`${signed(c.inputDelta)} → ${signed(c.outputDelta)} tok`);
  }
  return parts.join(' · ');
}

/** "passed → failed" when the overall verdict flipped, else nothing. */
export function verdictFlip(c: ComparedCell): string {
  return c.verdictChanged ? `${verdictOf(c.before)} → ${verdictOf(c.after)}` : '';
}

/** The rules whose verdict differs between two evaluations, matched by name: "name: ✓ → ✗". */
export function flippedRules(before: EvalOutcome | undefined, after: EvalOutcome | undefined): string[] {
  if (!before || !after) return [];
  const mark = (passed: boolean) => (passed ? '✓' : '✗');
  const out: string[] = [];
  for (const rule of after.results) {
    const was = before.results.find((r) => r.name === rule.name);
    if (was && was.passed !== rule.passed) out.push(`${rule.name}: ${mark(was.passed)} → ${mark(rule.passed)}`);
  }
  return out;
}

/** Both replies of a cell with their word differences, when both sides have text. */
export function textSides(c: ComparedCell): { before: DiffPart[]; after: DiffPart[] } | undefined {
  if (c.before?.status !== 'completed' || c.after?.status !== 'completed') return undefined;
  const parts = diffWords(c.before.outputText ?? '', c.after.outputText ?? '');
  return { before: sideOf(parts, 'before'), after: sideOf(parts, 'after') };
}

/** How a stored run is named where one is chosen: its time and prompt line. */
export function runOption(r: HistorySummary): string {
  return `${runTime(r.started_at)} · ${r.prompt_line || '(empty prompt)'}${r.stopped ? ' (stopped)' : ''}`;
}

/** The run compared with `first` at first: the next older one listed, else the next newer. */
export function partnerOf(items: readonly HistorySummary[], first: string): string | undefined {
  const at = items.findIndex((r) => r.run_id === first);
  if (at < 0) return items.find((r) => r.run_id !== first)?.run_id;
  return (items[at + 1] ?? items[at - 1])?.run_id;
}
