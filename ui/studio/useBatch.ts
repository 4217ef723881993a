import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorText, invoke, subscribe } from '../core/bridge';
import type { BatchJob, BatchRunInput } from '../core/commands';
import type { ShowToast } from '../core/toast';
import { parseModelKey } from '../lib/modelKey';
import type { ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';
import {
  badgesByRun,
  batchCells,
  batchEstimate,
  batchFinished,
  batchRefusal,
  batchTargets,
  batchTotals,
  finishedToast,
  hasBatchService,
  isFinal,
  jobsOfRun,
  mergeJobs,
  parseBatchJob,
  providerRows,
  unfinishedRuns,
  type BatchTarget,
} from '../run/batch';
import { parseBudget } from '../run/costs';
import { newTaskId } from '../run/runJob';
import { savedModelByKey } from '../run/selection';
import type { CaseRow } from '../run/testCases';
import type { PromptVariant } from '../run/variants';
import { planCalls, planPrompts, planRun } from './model/runPlan';

/** What the studio hands over when "Run as batch" is pressed. */
export interface BatchAsk {
  selected: string[];
  snapshot: PromptVariant[];
  values: Record<string, string>;
  paramsText: string;
  rows: CaseRow[];
  repeat: number;
  budgetText: string | undefined;
  saved: readonly SavedModel[];
  providers: readonly ProviderDto[];
  kinds: readonly ProviderKindOption[];
  /** The workspace recorded with the run. */
  studioState: unknown;
  scenarioId: string | null;
}

/** The run the confirm dialog asks about. */
export interface BatchQuestion {
  input: Omit<BatchRunInput, 'startedAt'>;
  targets: BatchTarget[];
  /** Calls of kinds without a batch service, which run live. */
  live: number;
  estimate: { usd: number; unpriced: number };
  /** A budget is set; it does not stop a batch run. */
  budgeted: boolean;
}

/** What the page learnt when it started a run; absent after a restart. */
export interface StartedFacts {
  estimate: { usd: number; unpriced: number };
  live: number;
}

const SUMMARY = 'Batch run';

/**
 * Batch runs: asked about, started and cancelled here, their jobs followed from the native
 * side's list and its updates. `onSettled` hears of a run whose results may have landed in the
 * history (a job ended, or the run was just recorded).
 */
export function useBatch(toast: ShowToast, onSettled: (runId: string) => void) {
  const [jobs, setJobs] = useState<BatchJob[]>([]);
  const known = useRef<BatchJob[]>([]);
  const [asking, setAsking] = useState<BatchQuestion | null>(null);
  const [starting, setStarting] = useState(false);
  const [shown, setShown] = useState<string | null>(null);
  const [cancelAsking, setCancelAsking] = useState(false);
  const started = useRef(new Map<string, StartedFacts>());
  const settled = useRef(onSettled);
  settled.current = onSettled;

  const apply = useCallback(
    (updates: readonly BatchJob[]) => {
      const before = known.current;
      const next = mergeJobs(before, updates);
      known.current = next;
      setJobs(next);
      for (const runId of new Set(updates.map((u) => u.runId))) {
        const was = jobsOfRun(before, runId);
        const now = jobsOfRun(next, runId);
        const landed = updates.some(
          (u) => u.runId === runId && isFinal(u.state) && !was.some((w) => w.jobId === u.jobId && isFinal(w.state)),
        );
        if (landed) settled.current(runId);
        if (was.length && !batchFinished(was) && batchFinished(now))
          toast(finishedToast(batchTotals(providerRows(now, { providers: [], kinds: [] }))));
      }
    },
    [toast],
  );

  // Batches outlive the page; a list that cannot be had at start is no news the user asked for.
  useEffect(() => {
    invoke('batch_jobs_list', {})
      .then((list) => apply(list))
      .catch(() => {});
  }, [apply]);

  useEffect(
    () =>
      subscribe('batch_job_update', (payload) => {
        const job = parseBatchJob(payload);
        if (job) apply([job]);
      }),
    [apply],
  );

  const ask = useCallback(
    (a: BatchAsk) => {
      const planned = planRun(a);
      if ('stop' in planned) return toast(planned.stop);
      const lookup = { providers: a.providers, kinds: a.kinds };
      const refusal = batchRefusal(a.selected, a.saved, lookup);
      if (refusal) return toast({ severity: 'warn', summary: SUMMARY, detail: refusal });
      const budget = parseBudget(a.budgetText);
      if ('error' in budget) return toast({ severity: 'error', summary: 'Budget', detail: budget.error });
      planned.notes.forEach(toast);
      const { plan } = planned;
      const cells = batchCells(planCalls(plan, a.selected));
      const targets = batchTargets(cells, lookup);
      const kindOf = (key: string) => a.providers.find((p) => p.id === parseModelKey(key).providerId)?.provider_kind;
      setAsking({
        input: {
          runId: newTaskId(),
          studioState: a.studioState,
          ...(a.scenarioId ? { scenarioId: a.scenarioId } : {}),
          parameters: plan.params,
          cells,
        },
        targets,
        live: targets.filter((t) => !t.batched).reduce((n, t) => n + t.calls, 0),
        estimate: batchEstimate(
          planPrompts(plan),
          a.selected.map((key) => ({
            batched: hasBatchService(a.kinds, kindOf(key)),
            prices: savedModelByKey(a.saved, key),
          })),
          plan.params,
        ),
        budgeted: budget.value !== null,
      });
    },
    [toast],
  );

  const answer = useCallback(
    async (go: boolean) => {
      const q = asking;
      setAsking(null);
      if (!go || !q) return;
      setStarting(true);
      try {
        const res = await invoke('batch_run_start', { input: { ...q.input, startedAt: new Date().toISOString() } });
        started.current.set(res.runId, { estimate: q.estimate, live: res.live });
        apply(res.jobs);
        setShown(res.runId);
        settled.current(res.runId);
      } catch (e) {
        toast({ severity: 'error', summary: SUMMARY, detail: errorText(e) });
      } finally {
        setStarting(false);
      }
    },
    [asking, apply, toast],
  );

  /** Shows a run's panel with its jobs as the native side has them now. */
  const openPanel = useCallback(
    (runId: string) => {
      setShown(runId);
      invoke('batch_jobs_list', { runId })
        .then(apply)
        .catch((e: unknown) => toast({ severity: 'error', summary: SUMMARY, detail: errorText(e) }));
    },
    [apply, toast],
  );

  const answerCancel = useCallback(
    async (go: boolean) => {
      setCancelAsking(false);
      const runId = shown;
      if (!go || !runId) return;
      try {
        await invoke('batch_run_cancel', { runId });
        apply(await invoke('batch_jobs_list', { runId }));
      } catch (e) {
        toast({ severity: 'error', summary: SUMMARY, detail: errorText(e) });
      }
    },
    [shown, apply, toast],
  );

  const badges = useMemo(() => badgesByRun(jobs), [jobs]);
  const unfinished = useMemo(() => unfinishedRuns(jobs), [jobs]);

  return {
    jobs,
    ask,
    asking,
    answer,
    starting,
    shown,
    shownJobs: shown ? jobsOfRun(jobs, shown) : [],
    shownFacts: shown ? started.current.get(shown) : undefined,
    openPanel,
    closePanel: () => setShown(null),
    cancelAsking,
    askCancel: () => setCancelAsking(true),
    answerCancel,
    badges,
    unfinished,
  };
}

export type BatchState = ReturnType<typeof useBatch>;
