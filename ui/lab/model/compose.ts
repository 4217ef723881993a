// Compose: a prompt per selected model from a task description.
import { filled, isObject, textOrUndefined, withoutEmpty, type JsonObject, type LabRequest } from './answer';

export type OutputFormat = 'text' | 'markdown' | 'list' | 'json';

export const OUTPUT_FORMATS: ReadonlyArray<{ value: OutputFormat; label: string }> = [
  { value: 'text', label: 'Text' },
  { value: 'markdown', label: 'Markdown' },
  { value: 'list', label: 'List' },
  { value: 'json', label: 'JSON' },
];

export const COMPOSE_EMPTY = 'Lab Assistant did not return a usable prompt. Try rephrasing.';
export const COMPOSE_FAILED = 'Failed to generate.';

export interface Proposal {
  modelCode: string;
  prompt: string;
  rationale?: string;
}

export interface ComposeInput {
  task: string;
  tone: string;
  format: OutputFormat;
  /** Model labels of every selected model, in selection order. */
  targetLabels: readonly string[];
}

export function composeRequest({ task, tone, format, targetLabels }: ComposeInput): LabRequest {
  const trimmedTone = tone.trim();
  return {
    operation: 'metaprompt',
    input: {
      taskDescription: task,
      targetModels: [...targetLabels],
      constraints: withoutEmpty({ tone: trimmedTone || undefined, outputFormat: format }),
    },
  };
}

export function composeReady(task: string, selectedCount: number, busy: boolean): boolean {
  return task.trim() !== '' && selectedCount > 0 && !busy;
}

function proposal(modelCode: unknown, value: unknown): Proposal | null {
  if (!isObject(value)) return null;
  const code = filled(modelCode);
  const prompt = filled(value.prompt);
  if (!code || !prompt) return null;
  const rationale = textOrUndefined(value.rationale);
  return rationale === undefined ? { modelCode: code, prompt } : { modelCode: code, prompt, rationale };
}

function fromList(list: unknown[]): Proposal[] {
  return list.flatMap((e) => {
    const p = isObject(e) ? proposal(e.modelCode, e) : null;
    return p ? [p] : [];
  });
}

/** Proposals from the first answer shape present; an empty list means nothing usable came back. */
export function composeProposals(result: JsonObject, firstSelectedKey: string | undefined): Proposal[] {
  if (Array.isArray(result.perModelPrompts)) return fromList(result.perModelPrompts);
  if (Array.isArray(result.variants)) return fromList(result.variants);
  if (isObject(result.perModel))
    return Object.entries(result.perModel).flatMap(([name, value]) => {
      const p = proposal(name, value);
      return p ? [p] : [];
    });
  const prompt = filled(result.prompt);
  if (prompt) return [{ modelCode: firstSelectedKey ?? 'default', prompt }];
  return [];
}

/** The line under the inputs: a warning without models, else the models the variants are for. */
export function composeTargetsLine(targetLabels: readonly string[]): { warning: boolean; text: string } {
  if (targetLabels.length === 0)
    return { warning: true, text: 'Select at least one model in the sidebar before generating.' };
  return { warning: false, text: targetLabels.join(', ') };
}
