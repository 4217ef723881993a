import type { BatchCellInput, BatchJob, BatchJobState } from '../core/commands';
import type { ToastMessage } from '../core/toast';
import { familyOf, FALLBACK_KINDS, isMediaFamily } from '../lib/kinds';
import { modelLabel, parseModelKey } from '../lib/modelKey';
import { profileOfKey } from '../lib/profiles';
import type { Json, ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';
import { costText, estimateRun, type ModelPrices } from './costs';
import type { RunJob } from './runJob';

/** What a batched call costs next to the same call live. */
export const BATCH_PRICE_FACTOR = 0.5;

/** Whether the native side has a batch service for the kind; it runs the calls of other kinds live. */
export function hasBatchService(kinds: readonly ProviderKindOption[], kind: string | undefined): boolean {
  return kind !== undefined && kinds.some((k) => k.id === kind && k.batch === true);
}

const FINAL: readonly BatchJobState[] = ['ended', 'failed', 'expired', 'cancelled'];

/** Nothing more will change in a job in a final state. */
export function isFinal(state: BatchJobState): boolean {
  return FINAL.includes(state);
}

type Lookup = { providers: readonly ProviderDto[]; kinds: readonly ProviderKindOption[] };

const kindOf = (providers: readonly ProviderDto[], providerId: string) =>
  providers.find((p) => p.id === providerId)?.provider_kind;

/** Why the selected models cannot run as a batch: only text models can; undefined when they all can. */
export function batchRefusal(keys: readonly string[], saved: readonly SavedModel[], l: Lookup): string | undefined {
  const media = keys.filter((key) => {
    const kind = kindOf(l.providers, parseModelKey(key).providerId);
    const family = kind === undefined ? undefined : familyOf(l.kinds, kind);
    return isMediaFamily(family) || !profileOfKey(key, saved).supportsTextGeneration;
  });
  if (!media.length) return undefined;
  const names = media.map((k) => modelLabel(k, l.providers)).join(', ');
  const one = media.length === 1;
  return `Batch runs take text models only: ${names} ${one ? 'makes' : 'make'} images, video or sound. Deselect ${one ? 'it' : 'them'}, or use Run.`;
}

/** What `batch_run_start` takes for each planned cell, in the run's order, which is also each result's place. */
export function batchCells(calls: ReadonlyArray<{ job: RunJob; content: string }>): BatchCellInput[] {
  return calls.map(({ job, content }, position) => {
    const cell: BatchCellInput = {
      position,
      providerId: job.providerId,
      modelId: job.modelId,
      variantId: job.variantId ?? 'v1',
      prompt: content,
    };
    if (job.rowId !== undefined) cell.rowId = job.rowId;
    if (job.rowIndex !== undefined) cell.rowIndex = job.rowIndex;
    if (job.rowValues !== undefined) cell.rowValues = job.rowValues;
    if (job.sample !== undefined) cell.sample = job.sample;
    return cell;
  });
}

/** "Team key (OpenAI)"; a provider named as its kind is named once; a removed one by its kind. */
export function accountLabel(providerId: string, kind: string | undefined, l: Lookup): string {
  const name = l.providers.find((p) => p.id === providerId)?.name;
  const k = kind ?? kindOf(l.providers, providerId);
  const kindLabel =
    k === undefined
      ? undefined
      : ((l.kinds.find((o) => o.id === k) ?? FALLBACK_KINDS.find((o) => o.id === k))?.label ?? k);
  if (!name) return kindLabel ?? providerId;
  return !kindLabel || kindLabel === name ? name : `${name} (${kindLabel})`;
}

export interface BatchTarget {
  providerId: string;
  label: string;
  calls: number;
  /** False: the kind has no batch service and its calls run live. */
  batched: boolean;
}

/** The provider accounts a batch run goes to, in the order the run first reaches them. */
export function batchTargets(cells: readonly BatchCellInput[], l: Lookup): BatchTarget[] {
  const byId = new Map<string, BatchTarget>();
  for (const c of cells) {
    const t = byId.get(c.providerId);
    if (t) t.calls++;
    else {
      const kind = kindOf(l.providers, c.providerId);
      byId.set(c.providerId, {
        providerId: c.providerId,
        label: accountLabel(c.providerId, kind, l),
        calls: 1,
        batched: hasBatchService(l.kinds, kind),
      });
    }
  }
  return [...byId.values()];
}

/** The run's estimate with the batch discount on the calls that go to a batch service. */
export function batchEstimate(
  prompts: readonly string[],
  models: ReadonlyArray<{ batched: boolean; prices: ModelPrices | undefined }>,
  params: Json,
): { usd: number; unpriced: number } {
  let usd = 0;
  let unpriced = 0;
  for (const m of models) {
    const e = estimateRun(prompts, [m.prices], params);
    usd += e.usd * (m.batched ? BATCH_PRICE_FACTOR : 1);
    unpriced += e.unpriced;
  }
  return { usd, unpriced };
}

/** One provider account's jobs of a run, as the batch panel shows them. */
export interface ProviderProgress {
  providerId: string;
  kind: string;
  label: string;
  state: BatchJobState;
  /** "Queued", "Running", "Completed", "Failed: <message>", "Expired", "Cancelling…", "Cancelled". */
  word: string;
  done: number;
  total: number;
  failed: number;
  /** USD of the results so far; null while none is known. */
  costUsd: number | null;
  /** The first of the account's submits. */
  submittedAt: string | null;
  /** Every job of the account is final. */
  finished: boolean;
}

/**
 * The state of one account's jobs (a large run is split at the provider's limits): while any goes,
 * a cancel asked for shows, else it runs once any part left the queue; once all are final, a
 * failure outweighs an expiry, which outweighs a cancel, then an end.
 */
function accountState(jobs: readonly BatchJob[]): { state: BatchJobState; message: string | null } {
  if (!jobs.every((j) => isFinal(j.state))) {
    if (jobs.some((j) => j.state === 'cancelling')) return { state: 'cancelling', message: null };
    return { state: jobs.some((j) => j.state !== 'queued') ? 'running' : 'queued', message: null };
  }
  for (const state of ['failed', 'expired', 'cancelled'] as const) {
    const hit = jobs.find((j) => j.state === state);
    if (hit) return { state, message: hit.message };
  }
  return { state: 'ended', message: null };
}

const WORDS: Record<BatchJobState, string> = {
  queued: 'Queued',
  running: 'Running',
  ended: 'Completed',
  failed: 'Failed',
  expired: 'Expired',
  cancelling: 'Cancelling…',
  cancelled: 'Cancelled',
};

export function stateWord(state: BatchJobState, message: string | null): string {
  return state === 'failed' && message ? `Failed: ${message}` : WORDS[state];
}

/** A final job's unanswered calls are done and failed (the native side fails them). */
function counts(j: BatchJob): { done: number; failed: number } {
  if (isFinal(j.state)) return { done: j.total, failed: Math.max(0, j.total - j.succeeded) };
  return { done: Math.min(j.total, j.succeeded + j.failed), failed: j.failed };
}

/** A run's jobs per provider account, in the order the accounts were first submitted to. */
export function providerRows(jobs: readonly BatchJob[], l: Lookup): ProviderProgress[] {
  const groups = new Map<string, BatchJob[]>();
  const oldestFirst = [...jobs].sort((a, b) => time(a.submittedAt) - time(b.submittedAt));
  for (const j of oldestFirst) groups.set(j.providerId, [...(groups.get(j.providerId) ?? []), j]);
  return [...groups].map(([providerId, list]) => {
    const shown = accountState(list);
    const finished = list.every((j) => isFinal(j.state));
    const sum = list.map(counts).reduce((a, c) => ({ done: a.done + c.done, failed: a.failed + c.failed }));
    return {
      providerId,
      kind: list[0].kind,
      label: accountLabel(providerId, list[0].kind, l),
      state: shown.state,
      word: stateWord(shown.state, shown.message),
      ...sum,
      total: list.reduce((n, j) => n + j.total, 0),
      costUsd: knownCost(list),
      submittedAt: list[0].submittedAt,
      finished,
    };
  });
}

function time(iso: string | null): number {
  const t = iso ? Date.parse(iso) : NaN;
  return Number.isNaN(t) ? 0 : t;
}

function knownCost(jobs: readonly BatchJob[]): number | null {
  const known = jobs.filter((j) => typeof j.costUsd === 'number');
  return known.length ? known.reduce((n, j) => n + (j.costUsd ?? 0), 0) : null;
}

export interface BatchTotals {
  total: number;
  done: number;
  failed: number;
  costUsd: number | null;
  providers: number;
  providersDone: number;
}

export function batchTotals(rows: readonly ProviderProgress[]): BatchTotals {
  const known = rows.filter((r) => r.costUsd !== null);
  return {
    total: rows.reduce((n, r) => n + r.total, 0),
    done: rows.reduce((n, r) => n + r.done, 0),
    failed: rows.reduce((n, r) => n + r.failed, 0),
    costUsd: known.length ? known.reduce((n, r) => n + (r.costUsd ?? 0), 0) : null,
    providers: rows.length,
    providersDone: rows.filter((r) => r.finished).length,
  };
}

/** "$0.012"; "—" while no result has a cost. */
export function costSoFarText(jobs: readonly BatchJob[]): string {
  return costText(knownCost(jobs));
}

/** Every job of the run is final. */
export function batchFinished(jobs: readonly BatchJob[]): boolean {
  return jobs.every((j) => isFinal(j.state));
}

/** "Batch: 2 of 3 providers done". */
export function batchBadge(totals: Pick<BatchTotals, 'providers' | 'providersDone'>): string {
  const noun = totals.providers === 1 ? 'provider' : 'providers';
  return `Batch: ${totals.providersDone} of ${totals.providers} ${noun} done`;
}

/** The badge of every run the jobs belong to, by run id. */
export function badgesByRun(jobs: readonly BatchJob[]): Map<string, string> {
  const byRun = new Map<string, BatchJob[]>();
  for (const j of jobs) byRun.set(j.runId, [...(byRun.get(j.runId) ?? []), j]);
  const none = { providers: [], kinds: [] };
  return new Map([...byRun].map(([runId, list]) => [runId, batchBadge(batchTotals(providerRows(list, none)))]));
}

/** The toast when a batch run is seen to finish. */
export function finishedToast(totals: BatchTotals): ToastMessage {
  const ok = totals.done - totals.failed;
  return {
    severity: totals.failed ? 'warn' : 'success',
    summary: 'Batch run',
    detail: `Finished: ${ok} ok, ${totals.failed} failed.`,
  };
}

export function jobsOfRun(jobs: readonly BatchJob[], runId: string): BatchJob[] {
  return jobs.filter((j) => j.runId === runId);
}

/** Runs with a job not final, newest first. */
export function unfinishedRuns(jobs: readonly BatchJob[]): string[] {
  const out: string[] = [];
  for (const j of jobs) if (!isFinal(j.state) && !out.includes(j.runId)) out.push(j.runId);
  return out;
}

/** The list with `updates` in place of the jobs they update, newest submit first. */
export function mergeJobs(list: readonly BatchJob[], updates: readonly BatchJob[]): BatchJob[] {
  const byId = new Map(list.map((j) => [j.jobId, j]));
  for (const u of updates) byId.set(u.jobId, u);
  return [...byId.values()].sort((a, b) => time(b.submittedAt) - time(a.submittedAt));
}

const STATES = new Set<string>(Object.keys(WORDS));
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;
const isText = (v: unknown): v is string => typeof v === 'string';
const textOrNull = (v: unknown) => v === null || v === undefined || isText(v);

/** An event's job when it has the shape of one; anything else is dropped. */
export function parseBatchJob(payload: unknown): BatchJob | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  const ok =
    isText(p.jobId) &&
    isText(p.runId) &&
    isText(p.providerId) &&
    isText(p.kind) &&
    isText(p.state) &&
    STATES.has(p.state) &&
    isCount(p.total) &&
    isCount(p.succeeded) &&
    isCount(p.failed) &&
    textOrNull(p.submittedAt) &&
    textOrNull(p.remoteId) &&
    textOrNull(p.expectedAt) &&
    textOrNull(p.nextPollAt) &&
    textOrNull(p.message) &&
    (p.costUsd === null || p.costUsd === undefined || isCount(p.costUsd));
  if (!ok) return null;
  return {
    ...(p as unknown as BatchJob),
    modelId: (p.modelId as string | undefined) ?? null,
    remoteId: (p.remoteId as string | undefined) ?? null,
    submittedAt: (p.submittedAt as string | undefined) ?? null,
    expectedAt: (p.expectedAt as string | undefined) ?? null,
    nextPollAt: (p.nextPollAt as string | undefined) ?? null,
    message: (p.message as string | undefined) ?? null,
    costUsd: (p.costUsd as number | undefined) ?? null,
    pollIntervalMs: typeof p.pollIntervalMs === 'number' ? p.pollIntervalMs : 0,
    settled: p.settled === true,
  };
}
