// Optimize: a rewrite for one model, for the whole selection, or after a note.
import { filled, textOrUndefined, withoutEmpty, type JsonObject, type LabRequest } from './answer';

export type OptimizeMode = 'single' | 'cohort' | 'refine';
export type GoalKey = 'accuracy' | 'cost' | 'latency' | 'brevity' | 'faithfulness';

export const GOALS: ReadonlyArray<{ key: GoalKey; label: string; tooltip: string }> = [
  { key: 'accuracy', label: 'Accuracy', tooltip: 'Stronger constraints, less drift' },
  { key: 'cost', label: 'Cost', tooltip: 'Fewer tokens; same intent' },
  { key: 'latency', label: 'Latency', tooltip: 'Shorter outputs / fewer hops' },
  { key: 'brevity', label: 'Brevity', tooltip: 'Reduce output length' },
  { key: 'faithfulness', label: 'Faithfulness', tooltip: 'Grounded — minimise hallucination' },
];

export const INITIAL_GOALS: readonly GoalKey[] = ['accuracy'];

export const OPTIMIZE_SUBTITLES: Record<OptimizeMode, string> = {
  single: 'Rewrite for a single target model',
  cohort: 'Robust across all selected models',
  refine: 'Surgical edit guided by your note',
};

export const OPTIMIZE_EMPTY = 'Lab Assistant returned no rewritten prompt. Try again.';
export const OPTIMIZE_FAILED = 'Failed to optimize.';

/** Goals keep the order they were picked in; the set is never empty. */
export function toggleGoal(goals: readonly GoalKey[], key: GoalKey): GoalKey[] {
  const next = goals.includes(key) ? goals.filter((g) => g !== key) : [...goals, key];
  return next.length === 0 ? ['accuracy'] : next;
}

export interface OptimizeSettings {
  mode: OptimizeMode;
  /** A model key, or empty when none is chosen. */
  target: string;
}

/** On opening: several models favour cohort over single, and a missing target becomes the first selected model. */
export function openingSettings(current: OptimizeSettings, selectedKeys: readonly string[]): OptimizeSettings {
  const mode = selectedKeys.length >= 2 && current.mode === 'single' ? 'cohort' : current.mode;
  const target = current.target || (selectedKeys[0] ?? '');
  return { mode, target };
}

export function cohortChoiceLabel(selectedCount: number): string {
  return selectedCount >= 2 ? `Cohort (${selectedCount})` : 'Cohort';
}

export interface OptimizeReadiness {
  editorText: string;
  mode: OptimizeMode;
  target: string;
  selectedCount: number;
  note: string;
}

export function optimizeReady({ editorText, mode, target, selectedCount, note }: OptimizeReadiness): boolean {
  if (editorText.trim() === '') return false;
  if (mode === 'single') return target !== '';
  if (mode === 'cohort') return selectedCount >= 2;
  return note.trim() !== '';
}

export interface OptimizeRequestInput {
  mode: OptimizeMode;
  editorText: string;
  target: string;
  selectedKeys: readonly string[];
  goals: readonly GoalKey[];
  note: string;
  label: (modelKey: string) => string;
}

export function optimizeRequest(p: OptimizeRequestInput): LabRequest {
  if (p.mode === 'single')
    return {
      operation: 'optimize',
      input: withoutEmpty({
        currentPrompt: p.editorText,
        toModel: p.target ? p.label(p.target) : undefined,
        optimizeFor: [...p.goals],
      }),
    };
  if (p.mode === 'cohort')
    return {
      operation: 'optimize-for-cohort',
      input: { currentPrompt: p.editorText, cohortModels: p.selectedKeys.map(p.label), optimizeFor: [...p.goals] },
    };
  return {
    operation: 'refine',
    input: { currentPrompt: p.editorText, refinementNote: p.note, currentModel: p.target ? p.label(p.target) : '' },
  };
}

export interface Suggestion {
  prompt: string;
  rationale: string;
}

export function optimizeSuggestion(result: JsonObject): Suggestion | null {
  const prompt =
    filled(result.suggestedPrompt) ??
    filled(result.optimizedPrompt) ??
    filled(result.unifiedPrompt) ??
    filled(result.refinedPrompt);
  return prompt === undefined ? null : { prompt, rationale: textOrUndefined(result.rationale) ?? '' };
}
