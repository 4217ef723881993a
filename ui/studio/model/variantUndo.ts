import { newVariantId, snapshot, type PromptVariant, type VariantState } from '../../run/variants';

/** A deleted variant, with what it takes to put it back where it was. */
export interface RemovedVariant {
  variant: PromptVariant;
  index: number;
  wasActive: boolean;
}

/** What deleting `id` would remove; undefined when the delete is refused or the id is unknown. */
export function removedVariant(s: VariantState, id: string): RemovedVariant | undefined {
  if (s.variants.length <= 1) return undefined;
  const list = snapshot(s);
  const index = list.findIndex((v) => v.id === id);
  if (index < 0) return undefined;
  return { variant: list[index], index, wasActive: id === s.activeId };
}

/** The id a deleted variant comes back under: its own, unless a newer variant has taken it. */
export function restoredId(s: VariantState, id: string): string {
  return s.variants.some((v) => v.id === id) ? newVariantId(snapshot(s)) : id;
}

/** Puts a deleted variant back at its place under `id`; it is active again if it was. */
export function reinsertVariant(s: VariantState, removed: RemovedVariant, id: string): VariantState {
  const list = snapshot(s);
  const at = Math.min(removed.index, list.length);
  const variant = { ...removed.variant, id };
  const variants = [...list.slice(0, at), variant, ...list.slice(at)];
  return removed.wasActive ? { variants, activeId: id, editor: variant.text } : { ...s, variants };
}

/** Gives variant `id` the text back (through the editor when it is active); unknown ids change nothing. */
export function restoreVariantText(s: VariantState, id: string, text: string): VariantState {
  if (id === s.activeId) return { ...s, editor: text };
  if (!s.variants.some((v) => v.id === id)) return s;
  return { ...s, variants: s.variants.map((v) => (v.id === id ? { ...v, text } : v)) };
}
