import type { UploadSlot } from '../../lib/profiles';
import { encodeUploads } from '../../lib/uploads';
import { isJsonObject, type Json, type LocalFile } from '../../lib/types';
import type { ToastMessage } from '../../shell/toast';
import { compilePrompt } from './placeholders';
import { parseRunParams } from './params';
import { skippedVariantsDetail } from './runText';
import { filesOf, type UploadFiles } from './runJob';
import type { PromptVariant } from './variants';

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

/** Validation of steps 1–4; warnings that do not stop the run come back in `notes`. */
export function planRun(input: PlanInput): { plan: Plan; notes: ToastMessage[] } | { stop: ToastMessage } {
  if (!input.selected.length)
    return { stop: { severity: 'warn', summary: 'Models', detail: 'Select at least one model.' } };
  const kept = input.snapshot.filter((v) => v.text.trim() !== '');
  if (!kept.length) return { stop: { severity: 'warn', summary: 'Prompt', detail: 'Enter a prompt.' } };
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

export function collectUploads(slots: readonly UploadSlot[], files: UploadFiles): Array<[string, LocalFile]> {
  const pairs: Array<[string, LocalFile]> = [];
  for (const slot of slots) for (const f of filesOf(files[slot.fieldName])) pairs.push([slot.fieldName, f]);
  return pairs;
}

/** Parameters sent to fal.ai models when files were picked; arrays carry no `input` to fill. */
export function falParams(params: Json, uploads: ReadonlyArray<[string, LocalFile]>): Json {
  return encodeUploads(isJsonObject(params) ? params : {}, uploads);
}
