import type { UploadSlot } from '../../lib/profiles';
import { encodeUploads } from '../../lib/uploads';
import { isJsonObject, type Json, type LocalFile } from '../../lib/types';
import type { ToastMessage } from '../../core/toast';
import { compilePrompt } from '../../run/placeholders';
import { parseRunParams } from '../../run/params';
import { skippedVariantsDetail } from '../../run/runText';
import { filesOf, type UploadFiles } from '../../run/runJob';
import type { PromptVariant } from '../../run/variants';

export interface PlanInput {
  selected: readonly string[];
  snapshot: readonly PromptVariant[];
  values: Readonly<Record<string, string>>;
  paramsText: string;
}

export interface Plan {
  variants: Array<{ id: string; content: string }>;
  params: Json;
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
  return {
    plan: {
      variants: kept.map((v) => ({ id: v.id, content: compilePrompt(v.text, input.values) })),
      params: parsed.value,
    },
    notes,
  };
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
