import { useCallback, useRef, useState } from 'react';
import { outputAssets } from '../lib/assets';
import { readStoredPaths } from '../lib/localFile';
import { parseModelKey } from '../lib/modelKey';
import type { UploadSlot } from '../lib/profiles';
import type { Json, ProviderDto } from '../lib/types';
import { errorText, invoke } from '../shell/bridge';
import type { ShowToast } from '../shell/toast';
import { budgetReached, budgetReachedText, callCost, type ModelPrices } from './model/costs';
import { evaluate, rulesOf } from './model/evaluators';
import { collectUploads, falParams, planRun } from './model/runPlan';
import { runSummaryToast, shouldOpenCompare, STOPPED } from './model/runText';
import { cellKey, failUnanswered, newTaskId, type RunJob, type UploadFiles } from './model/runJob';
import { usageOf } from './model/usage';
import type { AttachmentPaths } from './model/studioState';
import type { PromptVariant } from './model/variants';

const START_BATCH = 20;
const FLUSH_MS = 32;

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
  markers: readonly string[];
  /** A model's prices as they are when its answer arrives. */
  priceOf?: (key: string) => ModelPrices | undefined;
  /** USD; the run stops like Stop once its known cost reaches it. */
  budget?: number | null;
}

/** The run on screen. Answers of a run that is no longer the active one change nothing. */
interface ActiveRun {
  total: number;
  variants: number;
  models: number;
  failed: number;
  answered: Set<string>;
  /** Calls still out, by cell, so Stop and Reset can abort them. */
  inFlight: Map<string, string>;
  /** Answers landing close together are applied in one render instead of one render each. */
  pending: Map<string, Partial<RunJob>>;
  flushTimer?: ReturnType<typeof setTimeout>;
  /** Every answer by cell, for the finished run's record. */
  done: Map<string, Partial<RunJob>>;
  jobs: RunJob[];
  startedAt: Date;
  /** Known cost of the answers so far, in USD. */
  spent: number;
}

/** A run whose every call was answered, or that Stop ended. */
export interface RunEnd {
  startedAt: Date;
  endedAt: Date;
  results: RunJob[];
  /** Stop ended it; its unanswered cells failed with "Stopped". */
  stopped?: boolean;
}

/** An answer with its cost at the prices of this moment, kept with the result. */
function withCost(patch: Partial<RunJob>, key: string, ctx: RunContext): Partial<RunJob> {
  const costUsd = callCost(patch.usage, ctx.priceOf?.(key));
  return costUsd === undefined ? patch : { ...patch, costUsd };
}

/** The run's cells with every answer that arrived. */
function answeredJobs(r: ActiveRun): RunJob[] {
  return r.jobs.map((j) => ({ ...j, ...r.done.get(cellKey(j.variantId, j.key)) }));
}

function cancelCalls(r: ActiveRun) {
  if (r.flushTimer !== undefined) clearTimeout(r.flushTimer);
  for (const taskId of r.inFlight.values()) invoke('chat_completion_cancel', { taskId }).catch(() => {});
  r.inFlight.clear();
}

export function useRun(toast: ShowToast, onFinished?: (end: RunEnd) => void) {
  const [results, setResults] = useState<RunJob[]>([]);
  const [selectedKey, setSelectedKey] = useState('');
  const [running, setRunning] = useState(false);
  const [compareOpen, setCompareOpen] = useState(false);
  const active = useRef<ActiveRun | null>(null);

  const flush = useCallback((r: ActiveRun) => {
    r.flushTimer = undefined;
    if (active.current !== r || !r.pending.size) return;
    const patches = new Map(r.pending);
    r.pending.clear();
    setResults((list) =>
      list.map((j) => {
        const patch = patches.get(cellKey(j.variantId, j.key));
        return patch ? { ...j, ...patch } : j;
      }),
    );
  }, []);

  /** Drops the active run: its calls are aborted and whatever they answer later is ignored. */
  const discard = useCallback(() => {
    const r = active.current;
    active.current = null;
    if (r) cancelCalls(r);
    setRunning(false);
  }, []);

  const clearResults = useCallback(() => {
    discard();
    setResults([]);
    setSelectedKey('');
  }, [discard]);

  /** Ends the run at once: cells without an answer fail with "Stopped" and count as failed. */
  const stop = useCallback(() => {
    const r = active.current;
    if (!r) return;
    flush(r);
    discard();
    setResults((list) => failUnanswered(list, STOPPED));
    onFinished?.({
      startedAt: r.startedAt,
      endedAt: new Date(),
      results: failUnanswered(answeredJobs(r), STOPPED),
      stopped: true,
    });
    const failed = r.failed + (r.total - r.answered.size);
    const t = runSummaryToast(r.total, failed, r.variants, r.models);
    toast({ severity: t.severity, summary: t.summary, detail: t.detail });
  }, [discard, flush, toast, onFinished]);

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
      const jobs: RunJob[] = plan.variants.flatMap((v) =>
        ctx.selected.map((key) => ({ key, ...parseModelKey(key), variantId: v.id, status: 'running' as const })),
      );
      const r: ActiveRun = {
        total: jobs.length,
        variants: plan.variants.length,
        models: ctx.selected.length,
        failed: 0,
        answered: new Set(),
        inFlight: new Map(),
        pending: new Map(),
        done: new Map(),
        jobs,
        startedAt: new Date(),
        spent: 0,
      };
      active.current = r;
      setRunning(true);
      setResults(jobs);
      setSelectedKey((k) => k || jobs[0].key);

      const answer = (cell: string, patch: Partial<RunJob>) => {
        r.inFlight.delete(cell);
        if (active.current !== r) return;
        r.answered.add(cell);
        if (patch.status === 'failed') r.failed++;
        r.pending.set(cell, patch);
        r.done.set(cell, patch);
        r.flushTimer ??= setTimeout(() => flush(r), FLUSH_MS);
        r.spent += patch.costUsd ?? 0;
        const budget = ctx.budget;
        if (typeof budget === 'number' && budgetReached(r.spent, budget)) {
          stop();
          toast({ severity: 'warn', summary: 'Budget', detail: budgetReachedText(r.spent, budget) });
        }
      };

      const calls = plan.variants.flatMap((v) =>
        ctx.selected.map((key) => async () => {
          const { providerId, modelId } = parseModelKey(key);
          const kind = ctx.providers.find((p) => p.id === providerId)?.provider_kind ?? '';
          const parameters = kind === 'fal' && uploads.length ? encoded : plan.params;
          const cell = cellKey(v.id, key);
          const taskId = newTaskId();
          r.inFlight.set(cell, taskId);
          try {
            const reply = await invoke('chat_completion_invoke', {
              input: { providerId, modelId, messages: [{ role: 'user', content: v.content }], parameters },
              taskId,
            });
            const assets = outputAssets(kind, reply.text, reply.fal_raw_json, ctx.markers);
            answer(
              cell,
              withCost(
                {
                  status: 'completed',
                  outputText: reply.text,
                  outputAssets: assets.length ? assets : undefined,
                  eval: evaluate(reply.text, rules),
                  latencyMs: reply.latency_ms,
                  usage: usageOf(reply.usage),
                },
                key,
                ctx,
              ),
            );
          } catch (e) {
            answer(cell, { status: 'failed', error: errorText(e) });
          }
        }),
      );
      // Every call starts without waiting for another; handing back to the event loop between
      // batches only keeps a 200-call start from freezing the page in one long task.
      const started: Promise<void>[] = [];
      for (let i = 0; i < calls.length; i++) {
        if (i > 0 && i % START_BATCH === 0) await new Promise((res) => setTimeout(res, 0));
        if (active.current !== r) break;
        started.push(calls[i]());
      }
      await Promise.all(started);
      if (active.current !== r) return;
      if (r.flushTimer !== undefined) clearTimeout(r.flushTimer);
      flush(r);
      active.current = null;
      setRunning(false);
      onFinished?.({ startedAt: r.startedAt, endedAt: new Date(), results: answeredJobs(r) });
      if (shouldOpenCompare(r.variants, r.failed, r.total)) setCompareOpen(true);
      const t = runSummaryToast(r.total, r.failed, r.variants, r.models);
      toast({ severity: t.severity, summary: t.summary, detail: t.detail });
    },
    [toast, flush, onFinished, stop],
  );

  return {
    results,
    setResults,
    selectedKey,
    setSelectedKey,
    running,
    run,
    stop,
    clearResults,
    compareOpen,
    setCompareOpen,
  };
}

export type RunState = ReturnType<typeof useRun>;
