export interface PromptVariant {
  id: string;
  label: string;
  text: string;
}

export interface VariantState {
  variants: PromptVariant[];
  activeId: string;
  editor: string;
}

export const INITIAL_VARIANTS: VariantState = {
  variants: [{ id: 'v1', label: 'v1', text: '' }],
  activeId: 'v1',
  editor: '',
};

/** The list entry of the active variant lags behind the editor until the list is rewritten. */
export function snapshot(s: VariantState): PromptVariant[] {
  return s.variants.map((v) => (v.id === s.activeId ? { ...v, text: s.editor } : v));
}

export function newVariantId(list: readonly PromptVariant[], now: () => number = Date.now): string {
  const used = new Set(list.map((v) => v.id));
  for (let n = 1; n <= 9999; n++) if (!used.has('v' + n)) return 'v' + n;
  return 'v' + now();
}

export function addVariant(s: VariantState, blank: boolean): VariantState {
  const list = snapshot(s);
  const id = newVariantId(list);
  const text = blank ? '' : s.editor;
  return { variants: [...list, { id, label: id, text }], activeId: id, editor: text };
}

/**
 * One new variant per text, after the others; the active variant and the editor stay as they
 * are, so the additions run side by side with it. A blank label takes the new id.
 */
export function appendVariants(s: VariantState, items: ReadonlyArray<{ label?: string; text: string }>): VariantState {
  const list = snapshot(s);
  for (const item of items) {
    const id = newVariantId(list);
    list.push({ id, label: item.label?.trim() || id, text: item.text });
  }
  return { ...s, variants: list };
}

/** The add button duplicates when the active list entry (not the editor) has text. */
export function addWouldDuplicate(s: VariantState): boolean {
  return (s.variants.find((v) => v.id === s.activeId)?.text ?? '').trim() !== '';
}

export function switchVariant(s: VariantState, id: string): VariantState {
  if (id === s.activeId) return s;
  const list = snapshot(s);
  const target = list.find((v) => v.id === id);
  if (!target) return s;
  return { variants: list, activeId: id, editor: target.text };
}

export function deleteVariant(s: VariantState, id: string): VariantState {
  if (s.variants.length <= 1) return s;
  const list = snapshot(s).filter((v) => v.id !== id);
  if (list.length === s.variants.length) return s;
  if (id !== s.activeId) return { ...s, variants: list };
  return { variants: list, activeId: list[0].id, editor: list[0].text };
}

export function renameVariant(s: VariantState, id: string, label: string): VariantState {
  const trimmed = label.trim();
  if (!trimmed) return s;
  return { ...s, variants: s.variants.map((v) => (v.id === id ? { ...v, label: trimmed } : v)) };
}

export function isVariant(v: unknown): v is PromptVariant {
  if (typeof v !== 'object' || v === null) return false;
  const r = v as Record<string, unknown>;
  return typeof r.id === 'string' && typeof r.label === 'string' && typeof r.text === 'string';
}

/** Restores a stored list; undefined when no entry is well formed. */
export function restoreVariants(list: unknown, activeId: unknown): VariantState | undefined {
  if (!Array.isArray(list)) return undefined;
  const variants = list.filter(isVariant).map((v) => ({ id: v.id, label: v.label, text: v.text }));
  if (!variants.length) return undefined;
  const active = variants.find((v) => v.id === activeId) ?? variants[0];
  return { variants, activeId: active.id, editor: active.text };
}
