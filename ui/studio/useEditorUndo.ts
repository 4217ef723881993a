import { useCallback, useLayoutEffect, useRef } from 'react';
import type { ShowToast } from '../core/toast';
import type { RunJob } from '../run/runJob';
import { reinsertVariant, removedVariant, restoredId, restoreVariantText } from './model/variantUndo';
import { deleteVariant, type VariantState } from '../run/variants';

export const APPLIED = 'Suggestion applied to the editor.';
export const deletedDetail = (label: string) => `Variant “${label}” deleted.`;

interface Host {
  variants: VariantState;
  results: RunJob[];
  updateVariants: (fn: (v: VariantState) => VariantState) => void;
  setResults: (list: RunJob[]) => void;
}

/**
 * Replacing the editor text from the lab and deleting a variant, each with an Undo in its toast.
 * An Undo puts back only what its own action took away, into whatever the workspace is by then.
 */
export function useEditorUndo(host: Host, toast: ShowToast) {
  const latest = useRef({ variants: host.variants, results: host.results });
  useLayoutEffect(() => {
    latest.current = { variants: host.variants, results: host.results };
  });
  const { updateVariants, setResults } = host;

  const applyText = useCallback(
    (text: string) => {
      const { activeId, editor } = latest.current.variants;
      if (text === editor) return;
      updateVariants((s) => ({ ...s, editor: text }));
      toast({
        severity: 'info',
        summary: 'Prompt',
        detail: APPLIED,
        action: { label: 'Undo', run: () => updateVariants((s) => restoreVariantText(s, activeId, editor)) },
      });
    },
    [updateVariants, toast],
  );

  const removeVariant = useCallback(
    (id: string) => {
      const { variants, results } = latest.current;
      const removed = removedVariant(variants, id);
      if (!removed) return;
      const kept = results.filter((r) => r.variantId !== id);
      updateVariants((s) => deleteVariant(s, id));
      setResults(kept);
      const undo = () => {
        const now = latest.current;
        const back = restoredId(now.variants, id);
        updateVariants((s) => reinsertVariant(s, removed, back));
        // Its results come back only while no run or load has replaced the list since.
        if (now.results === kept) setResults(results.map((r) => (r.variantId === id ? { ...r, variantId: back } : r)));
      };
      toast({
        severity: 'info',
        summary: 'Variants',
        detail: deletedDetail(removed.variant.label),
        action: { label: 'Undo', run: undo },
      });
    },
    [updateVariants, setResults, toast],
  );

  return { applyText, removeVariant };
}
