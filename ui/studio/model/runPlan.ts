import type { UploadSlot } from '../../lib/profiles';
import { encodeUploads } from '../../lib/uploads';
import { isJsonObject, type Json, type LocalFile } from '../../lib/types';
import type { ToastMessage } from '../../core/toast';
import { compilePrompt } from '../../run/placeholders';
import { parseRunParams } from '../../run/params';
import { skippedVariantsDetail } from '../../run/runText';
import { filesOf, type RunJob, type UploadFiles } from '../../run/runJob';
import { parseModelKey } from '../../lib/modelKey';
import { clampRepeat, mergedValues, type CaseRow } from '../../run/testCases';
import type { PromptVariant } from '../../run/variants';

export interface PlanInput {
  selected: readonly string[];
  snapshot: readonly PromptVariant[];
  values: Readonly<Record<string, string>>;
  paramsText: string;
  /** Test-case rows; none runs the Values form once. */
  rows?: readonly CaseRow[];
  /** Samples per cell; clamped to 1–10. */
  repeat?: number;
}

/** One pass over the variants: a test-case row, or the Values form when the run has no rows. */
export interface PlannedPass {
  rowId?: string;
  rowIndex?: number;
  /** The values the pass fills placeholders and rules with. */
  values: Record<string, string>;
  /** Each kept variant compiled with the pass's values, in variant order. */
  prompts: Array<{ id: string; content: string }>;
}

export interface Plan {
  /** The kept variants compiled with the first pass's values. */
  variants: Array<{ id: string; content: string }>;
  params: Json;
  passes: PlannedPass[];
  /** Samples per cell, 1–10. */
  repeat: number;
}

const NO_MODEL: ToastMessage = { severity: 'warn', summary: 'Models', detail: 'Select at least one model.' };
const NO_PROMPT: ToastMessage = { severity: 'warn', summary: 'Prompt', detail: 'Enter a prompt.' };

/** Validation of steps 1–4; warnings that do not stop the run come back in `notes`. */
export function planRun(input: PlanInput): { plan: Plan; notes: ToastMessage[] } | { stop: ToastMessage } {
  if (!input.selected.length) return { stop: NO_MODEL };
  const kept = input.snapshot.filter((v) => v.text.trim() !== '');
  if (!kept.length) return { stop: NO_PROMPT };
  const notes: ToastMessage[] = [];
  const dropped = input.snapshot.length - kept.length;
  if (dropped > 0)
    notes.push({ severity: 'warn', summary: 'Empty variants skipped', detail: skippedVariantsDetail(dropped) });
  const parsed = parseRunParams(input.paramsText);
  if ('error' in parsed) return { stop: { severity: 'error', summary: 'Model parameters', detail: parsed.error } };
  const passes: PlannedPass[] = input.rows?.length
    ? input.rows.map((row, rowIndex) => {
        const values = mergedValues(input.values, row);
        return { rowId: row.id, rowIndex, values, prompts: compileAll(kept, values) };
      })
    : [{ values: { ...input.values }, prompts: compileAll(kept, input.values) }];
  return {
    plan: { variants: passes[0].prompts, params: parsed.value, passes, repeat: clampRepeat(input.repeat) },
    notes,
  };
}

function compileAll(variants: readonly PromptVariant[], values: Readonly<Record<string, string>>) {
  return variants.map((v) => ({ id: v.id, content: compilePrompt(v.text, values) }));
}

/** Every compiled prompt of the run, once per call it makes (for the estimate). */
export function planPrompts(plan: Plan): string[] {
  const once = plan.passes.flatMap((p) => p.prompts.map((v) => v.content));
  return plan.repeat > 1 ? once.flatMap((c) => Array<string>(plan.repeat).fill(c)) : once;
}

/** One cell of the run, with what its call sends. */
export interface PlannedCall {
  job: RunJob;
  content: string;
  values: Record<string, string>;
}

/**
 * The run's cells in the order they are shown and started: row, variant, model, sample. Jobs of a
 * run over rows carry the row; jobs of a run with repeats carry their sample.
 */
export function planCalls(plan: Plan, selected: readonly string[]): PlannedCall[] {
  const out: PlannedCall[] = [];
  const models = selected.map((key) => ({ key, ...parseModelKey(key) }));
  for (const pass of plan.passes) {
    const row = pass.rowId === undefined ? {} : { rowId: pass.rowId, rowIndex: pass.rowIndex, rowValues: pass.values };
    for (const v of pass.prompts)
      for (const m of models)
        for (let sample = 0; sample < plan.repeat; sample++) {
          const job: RunJob = { ...m, variantId: v.id, status: 'running', ...row };
          if (plan.repeat > 1) job.sample = sample;
          out.push({ job, content: v.content, values: pass.values });
        }
  }
  return out;
}

/**
 * Why the run key cannot start a run where the Run button would be disabled, in the words the run
 * itself uses; undefined when it can.
 */
export function runKeyRefusal(models: number, editorBlank: boolean): ToastMessage | undefined {
  if (models === 0) return NO_MODEL;
  if (editorBlank) return NO_PROMPT;
  return undefined;
}

export function collectUploads(slots: readonly UploadSlot[], files: UploadFiles): Array<[string, LocalFile]> {
  const pairs: Array<[string, LocalFile]> = [];
  for (const slot of slots) for (const f of filesOf(files[slot.fieldName])) pairs.push([slot.fieldName, f]);
  return pairs;
}

/** Parameters sent to fal.ai models when files were picked; arrays carry no `input` to fill. */
export function falParams(params: Json, uploads: ReadonlyArray<[string, LocalFile]>): Json {
  return encodeUploads(isJsonObject(params) ? params : {}, uploads);
}
