import { useCallback, useEffect, useRef, useState } from 'react';
import { outputAssets } from '../core/assets';
import { readStoredPaths } from '../core/localFile';
import { parseModelKey } from '../lib/modelKey';
import type { UploadSlot } from '../lib/profiles';
import { familyOfProvider, isMediaFamily } from '../lib/kinds';
import type { Json, ProviderDto, ProviderKindOption } from '../lib/types';
import { errorText, invoke, subscribe } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import {
  endJudging,
  evaluate,
  isJudging,
  judgeRequests,
  rulesOf,
  withJudgeVerdict,
  type EvalOutcome,
  type JudgeRequest,
} from '../run/evaluators';
import { budgetReached, budgetReachedText, callCost, type ModelPrices } from '../run/costs';
import { judgeMessages, parseJudgeAnswer } from '../run/judge';
import { collectUploads, falParams, planCalls, planRun } from './model/runPlan';
import { runSummaryToast, shouldOpenCompare, STOPPED } from '../run/runText';
import { canRetryFailed, failedCells, retryJobs } from './model/retryFailed';
import { failUnanswered, jobCell, newTaskId, type RunJob, type UploadFiles } from '../run/runJob';
import { addUsage, usageOf } from '../run/usage';
import type { AttachmentPaths } from '../run/studioState';
import type { CaseRow } from '../run/testCases';
import type { PromptVariant } from '../run/variants';
import { parseWaitEvent } from '../run/waits';
import { readStreamReplies } from '../core/streamReplies';
import { firstTokenOf, foldDelta, settleStream, streamsReplies } from '../run/streaming';

const START_BATCH = 20;
const FLUSH_MS = 32;
/** Answered cells go to the history at most this often while the run goes. */
const RECORD_MS = 1000;

export interface RunContext {
  selected: string[];
  snapshot: PromptVariant[];
  values: Record<string, string>;
  paramsText: string;
  slots: UploadSlot[];
  attachmentPaths: AttachmentPaths;
  uploadFiles: UploadFiles;
  setUploadFiles: (fn: (f: UploadFiles) => UploadFiles) => void;
  providers: ProviderDto[];
  kinds: readonly ProviderKindOption[];
  markers: readonly string[];
  /** A model's prices as they are when its answer arrives. */
  priceOf?: (key: string) => ModelPrices | undefined;
  /** USD; the run stops like Stop once its known cost reaches it. */
  budget?: number | null;
  /** Test-case rows to run over; none (or absent) runs the Values form once. */
  rows?: readonly CaseRow[];
  /** Samples per cell, 1–10; absent is 1. */
  repeat?: number;
}

/** One cell's call, answering the cell's patch; kept after the run so "Retry failed" can send it again. */
type CellCall = (taskId: string) => Promise<Partial<RunJob>>;

/** Asks the judges of a cell's judged rules about its answer; gives the patch with their verdicts. */
type CellJudge = (answer: Partial<RunJob>, track: (taskId: string) => () => void) => Promise<Partial<RunJob>>;

/** The run on screen. Answers of a run that is no longer the active one change nothing. */
interface ActiveRun {
  /** The history's id of the run; a retry of its failed cells keeps it. */
  runId: string;
  calls: Map<string, CellCall>;
  judges: Map<string, CellJudge>;
  /** The run went over test-case rows or repeats: too many cards for the compare dialog. */
  overCases: boolean;
  total: number;
  variants: number;
  models: number;
  failed: number;
  answered: Set<string>;
  /** Calls still out, by cell, so Stop and Reset can abort them. */
  inFlight: Map<string, string>;
  /** The same calls by task id, for the wait and delta events; judge calls are here too. */
  tasks: Map<string, string>;
  /** Each cell's place in the run, which is also its place in the history's record. */
  positions: Map<string, number>;
  /** Places of the cells this run sends, not yet handed to the history. */
  unrecorded: Set<number>;
  /** Of those, the ones answered (and judged) since the last hand-over. */
  settled: Set<number>;
  recordTimer?: ReturnType<typeof setTimeout>;
  /** Text streamed so far, by cell, while its call is out. */
  streamed: Map<string, string>;
  /** Answers landing close together are applied in one render instead of one render each. */
  pending: Map<string, Partial<RunJob>>;
  flushTimer?: ReturnType<typeof setTimeout>;
  /** Every answer by cell, for the finished run's record. */
  done: Map<string, Partial<RunJob>>;
  jobs: RunJob[];
  startedAt: Date;
  /** Known cost of the answers so far, in USD. */
  spent: number;
  /** USD; the run stops like Stop once its known cost reaches it. */
  budget: number | null;
}

/**
 * Answered cells of a run for the history: batches while the run goes, then the rest once every
 * call answered or Stop ended it. A retry of failed cells hands over those cells again, at the
 * places they had, so they replace the earlier answers.
 */
export interface RunEnd {
  runId: string;
  startedAt: Date;
  endedAt: Date;
  results: RunJob[];
  /** Each result's place in the run, from 0. */
  positions: number[];
  /** The last hand-over of this run (of this retry). */
  final: boolean;
  /** Stop ended it; its unanswered cells failed with "Stopped". */
  stopped?: boolean;
}

/** An answer with its cost at the prices of this moment, kept with the result. */
function withCost(patch: Partial<RunJob>, key: string, ctx: RunContext): Partial<RunJob> {
  const costUsd = callCost(patch.usage, ctx.priceOf?.(key));
  return costUsd === undefined ? patch : { ...patch, costUsd };
}

/** The cells at the given places as they stand, for the history. */
function recordOf(r: ActiveRun, places: Iterable<number>, end: (j: RunJob) => RunJob = (j) => j) {
  const positions = [...places].sort((a, b) => a - b);
  const results = positions.map((p) => end({ ...r.jobs[p], ...r.done.get(jobCell(r.jobs[p])) }));
  return { runId: r.runId, startedAt: r.startedAt, endedAt: new Date(), results, positions };
}

/** A cell Stop ended: unanswered it failed; answered, its judges that had not answered failed. */
function stoppedCell(j: RunJob): RunJob {
  if (j.status === 'running') return failUnanswered([j], STOPPED)[0];
  return isJudging(j.eval) ? { ...j, eval: endJudging(j.eval, STOPPED) } : j;
}

function cancelCalls(r: ActiveRun) {
  if (r.flushTimer !== undefined) clearTimeout(r.flushTimer);
  if (r.recordTimer !== undefined) clearTimeout(r.recordTimer);
  for (const taskId of r.tasks.keys()) invoke('chat_completion_cancel', { taskId }).catch(() => {});
  r.inFlight.clear();
  r.tasks.clear();
}

function newRun(
  jobs: RunJob[],
  calls: Map<string, CellCall>,
  judges: Map<string, CellJudge>,
  shape: { variants: number; models: number; budget: number | null },
  earlier?: ActiveRun,
): ActiveRun {
  const positions = new Map(jobs.map((j, i) => [jobCell(j), i]));
  return {
    runId: earlier?.runId ?? newTaskId(),
    calls,
    judges,
    overCases: jobs.some((j) => j.rowId !== undefined || j.sample !== undefined),
    total: jobs.length,
    ...shape,
    failed: 0,
    answered: new Set(jobs.filter((j) => j.status !== 'running').map(jobCell)),
    inFlight: new Map(),
    tasks: new Map(),
    streamed: new Map(),
    positions,
    unrecorded: new Set(jobs.flatMap((j, i) => (j.status === 'running' ? [i] : []))),
    settled: new Set(),
    pending: new Map(),
    done: new Map(),
    jobs,
    startedAt: earlier?.startedAt ?? new Date(),
    spent: earlier?.spent ?? 0,
  };
}

/** The judge's verdict on one answer, with what the judge's call used and cost. */
async function askJudge(
  req: JudgeRequest,
  answer: string,
  taskId: string,
  priceOf: RunContext['priceOf'],
): Promise<{ passed: boolean; message: string; usage?: ReturnType<typeof usageOf>; costUsd?: number }> {
  const { providerId, modelId } = parseModelKey(req.judgeModel);
  try {
    const reply = await invoke('chat_completion_invoke', {
      input: { providerId, modelId, messages: judgeMessages(req.rubric, answer), parameters: {} },
      taskId,
    });
    const usage = usageOf(reply.usage);
    return { ...parseJudgeAnswer(reply.text), usage, costUsd: callCost(usage, priceOf?.(req.judgeModel)) };
  } catch (e) {
    return { passed: false, message: `Judge failed: ${errorText(e)}` };
  }
}

/** A cell's judges, all asked at once; their tokens and costs add up on the cell. */
function cellJudge(rules: ReturnType<typeof rulesOf>, values: Record<string, string>, ctx: RunContext): CellJudge {
  return async (answer, track) => {
    const asks = judgeRequests(answer.eval, rules, values);
    let outcome = answer.eval as EvalOutcome;
    const patch: Partial<RunJob> = {};
    const verdicts = await Promise.all(
      asks.map(async (req) => {
        const taskId = newTaskId();
        const untrack = track(taskId);
        try {
          return await askJudge(req, answer.outputText ?? '', taskId, ctx.priceOf);
        } finally {
          untrack();
        }
      }),
    );
    verdicts.forEach((v, i) => {
      outcome = withJudgeVerdict(outcome, asks[i].index, v);
      if (v.usage) patch.judgeUsage = addUsage(patch.judgeUsage, v.usage);
      if (v.costUsd !== undefined) patch.judgeCostUsd = (patch.judgeCostUsd ?? 0) + v.costUsd;
    });
    return { ...patch, eval: outcome };
  };
}

/** Shows a wait event in its cell; calls of other runs and answered calls are ignored. */
function showWait(r: ActiveRun | null, payload: unknown, schedule: (r: ActiveRun) => void) {
  const parsed = parseWaitEvent(payload, Date.now());
  const cell = parsed && r?.tasks.get(parsed.taskId);
  if (!parsed || !r || !cell) return;
  r.pending.set(cell, { ...r.pending.get(cell), wait: parsed.wait });
  schedule(r);
}

/** Grows a cell by a streamed delta; calls of other runs and answered calls are ignored. */
function showDelta(r: ActiveRun | null, payload: unknown, schedule: (r: ActiveRun) => void) {
  const folded = r && foldDelta(r.streamed, r.tasks, payload);
  if (!r || !folded) return;
  r.pending.set(folded.cell, { ...r.pending.get(folded.cell), ...folded.patch });
  schedule(r);
}

export function useRun(toast: ShowToast, onFinished?: (end: RunEnd) => void) {
  const [results, setResults] = useState<RunJob[]>([]);
  const [selectedKey, setSelectedKey] = useState('');
  const [running, setRunning] = useState(false);
  const [compareOpen, setCompareOpen] = useState(false);
  const active = useRef<ActiveRun | null>(null);
  /** The run whose results are on screen, while they are; "Retry failed" starts from it. */
  const [lastRun, setLastRun] = useState<ActiveRun | null>(null);

  const flush = useCallback((r: ActiveRun) => {
    r.flushTimer = undefined;
    if (active.current !== r || !r.pending.size) return;
    const patches = new Map(r.pending);
    r.pending.clear();
    setResults((list) =>
      list.map((j) => {
        const patch = patches.get(jobCell(j));
        return patch ? { ...j, ...patch } : j;
      }),
    );
  }, []);

  /** Hands the cells answered since the last time to the history. */
  const report = useCallback(
    (r: ActiveRun) => {
      r.recordTimer = undefined;
      if (active.current !== r || !r.settled.size) return;
      const places = [...r.settled];
      r.settled.clear();
      for (const p of places) r.unrecorded.delete(p);
      onFinished?.({ ...recordOf(r, places), final: false });
    },
    [onFinished],
  );

  useEffect(
    () =>
      subscribe('chat_completion_wait', (payload) =>
        showWait(active.current, payload, (r) => {
          r.flushTimer ??= setTimeout(() => flush(r), FLUSH_MS);
        }),
      ),
    [flush],
  );

  useEffect(
    () =>
      subscribe('chat_completion_delta', (payload) =>
        showDelta(active.current, payload, (r) => {
          r.flushTimer ??= setTimeout(() => flush(r), FLUSH_MS);
        }),
      ),
    [flush],
  );

  /** Drops the active run: its calls are aborted and whatever they answer later is ignored. */
  const discard = useCallback(() => {
    const r = active.current;
    active.current = null;
    if (r) cancelCalls(r);
    setRunning(false);
  }, []);

  const clearResults = useCallback(() => {
    discard();
    setLastRun(null);
    setResults([]);
    setSelectedKey('');
  }, [discard]);

  /** Results from elsewhere (a scenario, the recent session) are not a run to retry. */
  const replaceResults = useCallback((next: RunJob[] | ((list: RunJob[]) => RunJob[])) => {
    setLastRun(null);
    setResults(next);
  }, []);

  /** Ends the run at once: cells without an answer fail with "Stopped" and count as failed. */
  const stop = useCallback(() => {
    const r = active.current;
    if (!r) return;
    flush(r);
    discard();
    setResults((list) => list.map(stoppedCell));
    onFinished?.({ ...recordOf(r, r.unrecorded, stoppedCell), final: true, stopped: true });
    setLastRun(r);
    const failed = r.failed + (r.total - r.answered.size);
    const t = runSummaryToast(r.total, failed, r.variants, r.models);
    toast({ severity: t.severity, summary: t.summary, detail: t.detail });
  }, [discard, flush, toast, onFinished]);

  /** Sends the run's calls for its running cells and ends the run when every one answered. */
  const drive = useCallback(
    async (r: ActiveRun) => {
      active.current = r;
      setLastRun(null);
      setRunning(true);
      setResults(r.jobs);

      /** Takes a patch into the cell; `cost` is what it adds to the run's spending. */
      const settle = (cell: string, patch: Partial<RunJob>, cost: number) => {
        r.pending.set(cell, { ...r.pending.get(cell), ...patch, wait: undefined });
        r.done.set(cell, { ...r.done.get(cell), ...patch });
        r.flushTimer ??= setTimeout(() => flush(r), FLUSH_MS);
        if (!isJudging(r.done.get(cell)?.eval)) {
          r.settled.add(r.positions.get(cell)!);
          r.recordTimer ??= setTimeout(() => report(r), RECORD_MS);
        }
        r.spent += cost;
        if (r.budget !== null && budgetReached(r.spent, r.budget)) {
          stop();
          toast({ severity: 'warn', summary: 'Budget', detail: budgetReachedText(r.spent, r.budget) });
        }
      };
      const answer = (cell: string, reply: Partial<RunJob>) => {
        const patch = settleStream(reply, r.streamed.get(cell));
        r.streamed.delete(cell);
        const taskId = r.inFlight.get(cell);
        r.inFlight.delete(cell);
        if (taskId !== undefined) r.tasks.delete(taskId);
        if (active.current !== r) return;
        r.answered.add(cell);
        if (patch.status === 'failed') r.failed++;
        // The answer ends any wait the cell showed.
        settle(cell, patch, patch.costUsd ?? 0);
      };
      const track = (cell: string) => (taskId: string) => {
        r.tasks.set(taskId, cell);
        return () => r.tasks.delete(taskId);
      };
      const start = async (cell: string, call: CellCall) => {
        const taskId = newTaskId();
        r.inFlight.set(cell, taskId);
        r.tasks.set(taskId, cell);
        const patch = await call(taskId);
        answer(cell, patch);
        const judge = r.judges.get(cell);
        if (!judge || active.current !== r || patch.status !== 'completed' || !isJudging(patch.eval)) return;
        const judged = await judge(patch, track(cell));
        if (active.current === r) settle(cell, judged, judged.judgeCostUsd ?? 0);
      };

      // Every call starts without waiting for another; handing back to the event loop between
      // batches only keeps a 200-call start from freezing the page in one long task.
      const cells = r.jobs.filter((j) => j.status === 'running').map(jobCell);
      const started: Promise<void>[] = [];
      for (let i = 0; i < cells.length; i++) {
        if (i > 0 && i % START_BATCH === 0) await new Promise((res) => setTimeout(res, 0));
        if (active.current !== r) break;
        const call = r.calls.get(cells[i]);
        if (call) started.push(start(cells[i], call));
        else answer(cells[i], { status: 'failed', error: STOPPED });
      }
      await Promise.all(started);
      if (active.current !== r) return;
      if (r.flushTimer !== undefined) clearTimeout(r.flushTimer);
      if (r.recordTimer !== undefined) clearTimeout(r.recordTimer);
      flush(r);
      active.current = null;
      setRunning(false);
      setLastRun(r);
      onFinished?.({ ...recordOf(r, r.unrecorded), final: true });
      if (!r.overCases && shouldOpenCompare(r.variants, r.failed, r.total)) setCompareOpen(true);
      const t = runSummaryToast(r.total, r.failed, r.variants, r.models);
      toast({ severity: t.severity, summary: t.summary, detail: t.detail });
    },
    [toast, flush, report, onFinished, stop],
  );

  const run = useCallback(
    async (ctx: RunContext) => {
      if (active.current) return;
      const planned = planRun(ctx);
      if ('stop' in planned) return toast(planned.stop);
      planned.notes.forEach(toast);
      const { plan } = planned;

      const files: UploadFiles = { ...ctx.uploadFiles };
      for (const slot of ctx.slots) {
        const paths = ctx.attachmentPaths[slot.fieldName];
        const stored = Array.isArray(paths) ? paths.length > 0 : !!paths;
        if (!stored || files[slot.fieldName]) continue;
        try {
          files[slot.fieldName] = await readStoredPaths(paths);
        } catch (e) {
          return toast({
            severity: 'error',
            summary: 'Attachments',
            detail: `Could not read ${slot.label}: ${errorText(e)}`,
          });
        }
      }
      if (files !== ctx.uploadFiles) ctx.setUploadFiles(() => files);
      const uploads = collectUploads(ctx.slots, files);
      let encoded: Json = plan.params;
      if (uploads.length) {
        try {
          encoded = falParams(plan.params, uploads);
        } catch (e) {
          return toast({ severity: 'error', summary: 'Uploads', detail: errorText(e) });
        }
      }
      // Files were read while awaiting; a run started meanwhile (a second Ctrl+Enter) wins.
      if (active.current) return;

      const rules = rulesOf(ctx.paramsText);
      const streamWanted = readStreamReplies();
      const judged = rules.some((rule) => typeof rule.type === 'string' && rule.type.toLowerCase() === 'judge');
      const plannedCalls = planCalls(plan, ctx.selected);
      const jobs = plannedCalls.map((c) => c.job);
      const calls = new Map<string, CellCall>();
      const judges = new Map<string, CellJudge>();
      const families = new Map(
        ctx.selected.map((key) => [key, familyOfProvider(ctx.providers, ctx.kinds, parseModelKey(key).providerId)]),
      );
      for (const { job, content, values } of plannedCalls) {
        const { key, providerId, modelId } = job;
        const family = families.get(key)!;
        const parameters = isMediaFamily(family) && uploads.length ? encoded : plan.params;
        const stream = streamsReplies(streamWanted, family);
        const cell = jobCell(job);
        calls.set(cell, async (taskId) => {
          try {
            const reply = await invoke('chat_completion_invoke', {
              input: { providerId, modelId, messages: [{ role: 'user', content }], parameters, stream },
              taskId,
            });
            const assets = outputAssets(family, reply.text, reply.fal_raw_json, ctx.markers);
            return withCost(
              {
                status: 'completed',
                outputText: reply.text,
                outputAssets: assets.length ? assets : undefined,
                eval: evaluate(reply.text, rules, values),
                latencyMs: reply.latency_ms,
                firstTokenMs: firstTokenOf(reply.firstTokenMs),
                usage: usageOf(reply.usage),
              },
              key,
              ctx,
            );
          } catch (e) {
            return { status: 'failed', error: errorText(e) };
          }
        });
        if (judged) judges.set(cell, cellJudge(rules, values, ctx));
      }
      const r = newRun(jobs, calls, judges, {
        variants: plan.variants.length,
        models: ctx.selected.length,
        budget: ctx.budget ?? null,
      });
      setSelectedKey((k) => k || jobs[0].key);
      await drive(r);
    },
    [toast, drive],
  );

  /** Runs the last run's failed cells again into the same run; its answered cells stay as they are. */
  const retryFailed = useCallback(async () => {
    if (active.current || !lastRun || !canRetryFailed(results, false, true)) return;
    const cells = new Set(failedCells(results));
    const calls = new Map([...lastRun.calls].filter(([cell]) => cells.has(cell)));
    await drive(
      newRun(
        retryJobs(results),
        calls,
        lastRun.judges,
        { variants: lastRun.variants, models: lastRun.models, budget: lastRun.budget },
        lastRun,
      ),
    );
  }, [drive, lastRun, results]);

  return {
    results,
    setResults: replaceResults,
    selectedKey,
    setSelectedKey,
    running,
    run,
    stop,
    clearResults,
    canRetryFailed: canRetryFailed(results, running, lastRun !== null),
    retryFailed,
    compareOpen,
    setCompareOpen,
  };
}

export type RunState = ReturnType<typeof useRun>;
