import { modelKey } from '../lib/modelKey';
import { compatibilityKey } from '../lib/profiles';
import type { SavedModel } from '../lib/types';

export const UNKNOWN_MODEL_ENTRY = 'Unknown model entry.';
export const INCOMPATIBLE_SELECTION =
  'Only models with the same modality and reference settings can be selected together.';

export function savedModelByKey(saved: readonly SavedModel[], key: string): SavedModel | undefined {
  return saved.find((m) => modelKey(m.providerId, m.modelId) === key);
}

export type ToggleOutcome = { selected: string[] } | { warning: string };

export function toggleSelection(selected: readonly string[], key: string, saved: readonly SavedModel[]): ToggleOutcome {
  if (selected.includes(key)) return { selected: selected.filter((k) => k !== key) };
  const model = savedModelByKey(saved, key);
  if (!model) return { warning: UNKNOWN_MODEL_ENTRY };
  const first = selected.length ? savedModelByKey(saved, selected[0]) : undefined;
  if (first && compatibilityKey(first) !== compatibilityKey(model)) return { warning: INCOMPATIBLE_SELECTION };
  return { selected: [...selected, key] };
}

export function filterStoredSelection(keys: readonly string[], saved: readonly SavedModel[]): string[] {
  const known = keys.filter((k) => savedModelByKey(saved, k));
  if (known.length <= 1) return known;
  const group = compatibilityKey(savedModelByKey(saved, known[0])!);
  return known.filter((k) => compatibilityKey(savedModelByKey(saved, k)!) === group);
}

/** The Models panel shows only the first selected model's group while a selection exists. */
export function visibleModels(
  saved: readonly SavedModel[],
  selected: readonly string[],
  matchesSearch: (m: SavedModel) => boolean,
): SavedModel[] {
  const first = selected.length ? savedModelByKey(saved, selected[0]) : undefined;
  const group = first ? compatibilityKey(first) : undefined;
  return saved.filter((m) => matchesSearch(m) && (group === undefined || compatibilityKey(m) === group));
}
