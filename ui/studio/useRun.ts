import { useCallback, useRef, useState } from 'react';
import { outputAssets } from '../lib/assets';
import { readStoredPaths } from '../lib/localFile';
import { parseModelKey } from '../lib/modelKey';
import type { UploadSlot } from '../lib/profiles';
import type { Json, ProviderDto } from '../lib/types';
import { errorText, invoke } from '../shell/bridge';
import type { ShowToast } from '../shell/toast';
import { evaluate, rulesOf } from './model/evaluators';
import { collectUploads, falParams, planRun } from './model/runPlan';
import { runSummaryToast, shouldOpenCompare } from './model/runText';
import { cellKey, type RunJob, type UploadFiles } from './model/runJob';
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
}

export function useRun(toast: ShowToast) {
  const [results, setResults] = useState<RunJob[]>([]);
  const [selectedKey, setSelectedKey] = useState('');
  const [running, setRunning] = useState(false);
  const [compareOpen, setCompareOpen] = useState(false);
  // Each run owns a token; answers of a replaced or cleared run find no slot to fill.
  const generation = useRef(0);

  const clearResults = useCallback(() => {
    generation.current++;
    setResults([]);
    setSelectedKey('');
  }, []);

  const run = useCallback(
    async (ctx: RunContext) => {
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

      const rules = rulesOf(ctx.paramsText);
      const gen = ++generation.current;
      const jobs: RunJob[] = plan.variants.flatMap((v) =>
        ctx.selected.map((key) => ({ key, ...parseModelKey(key), variantId: v.id, status: 'running' as const })),
      );
      setRunning(true);
      setResults(jobs);
      setSelectedKey((k) => k || jobs[0].key);

      // Replies landing close together are applied in one render instead of one render each.
      const finished = new Map<string, Partial<RunJob>>();
      let flushTimer: ReturnType<typeof setTimeout> | undefined;
      const flush = () => {
        flushTimer = undefined;
        if (generation.current !== gen || !finished.size) return;
        const patches = new Map(finished);
        finished.clear();
        setResults((list) =>
          list.map((j) => {
            const patch = patches.get(cellKey(j.variantId, j.key));
            return patch ? { ...j, ...patch } : j;
          }),
        );
      };
      const update = (variantId: string, key: string, patch: Partial<RunJob>) => {
        finished.set(cellKey(variantId, key), patch);
        flushTimer ??= setTimeout(flush, FLUSH_MS);
      };

      let failed = 0;
      const calls = plan.variants.flatMap((v) =>
        ctx.selected.map((key) => async () => {
          const { providerId, modelId } = parseModelKey(key);
          const kind = ctx.providers.find((p) => p.id === providerId)?.provider_kind ?? '';
          const parameters = kind === 'fal' && uploads.length ? encoded : plan.params;
          try {
            const reply = await invoke('chat_completion_invoke', {
              input: { providerId, modelId, messages: [{ role: 'user', content: v.content }], parameters },
            });
            const assets = outputAssets(kind, reply.text, reply.fal_raw_json, ctx.markers);
            update(v.id, key, {
              status: 'completed',
              outputText: reply.text,
              outputAssets: assets.length ? assets : undefined,
              eval: evaluate(reply.text, rules),
              latencyMs: reply.latency_ms,
            });
          } catch (e) {
            failed++;
            update(v.id, key, { status: 'failed', error: errorText(e) });
          }
        }),
      );
      // Every call starts without waiting for another; handing back to the event loop between
      // batches only keeps a 200-call start from freezing the page in one long task.
      const pending: Promise<void>[] = [];
      for (let i = 0; i < calls.length; i++) {
        if (i > 0 && i % START_BATCH === 0) await new Promise((r) => setTimeout(r, 0));
        pending.push(calls[i]());
      }
      await Promise.all(pending);
      if (flushTimer !== undefined) clearTimeout(flushTimer);
      flush();

      setRunning(false);
      const total = jobs.length;
      if (generation.current === gen && shouldOpenCompare(plan.variants.length, failed, total)) setCompareOpen(true);
      const t = runSummaryToast(total, failed, plan.variants.length, ctx.selected.length);
      toast({ severity: t.severity, summary: t.summary, detail: t.detail });
    },
    [toast],
  );

  return {
    results,
    setResults,
    selectedKey,
    setSelectedKey,
    running,
    run,
    clearResults,
    compareOpen,
    setCompareOpen,
  };
}

export type RunState = ReturnType<typeof useRun>;
