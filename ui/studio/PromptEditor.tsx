import { memo, useLayoutEffect, useRef, useState, type FormEvent } from 'react';

/**
 * The prompt's text area. It grows with its text up to a cap and scrolls beyond it, so a long
 * prompt is not laid out as one page-high element on every key.
 *
 * The element holds the text itself (React never writes it back while the user types): its own
 * undo history belongs to one text. When another variant becomes active or the text is replaced
 * from outside (a lab suggestion, a scenario, Reset, an Undo), a fresh element takes over, so
 * Ctrl+Z can never mix the typing of one text into another.
 */
/** Grows the text area to its text up to its CSS max-height, past which it scrolls. */
function fitHeight(el: HTMLTextAreaElement, grew: boolean) {
  const max = parseFloat(getComputedStyle(el).maxHeight) || Infinity;
  // At the cap a growing text changes nothing: the text is not laid out an extra time per key.
  if (grew && parseFloat(el.style.height) >= max) return;
  el.style.height = 'auto';
  el.style.height = `${Math.min(el.scrollHeight + el.offsetHeight - el.clientHeight, max)}px`;
}

export const PromptEditor = memo(function PromptEditor({
  editor,
  variantId,
  onEditor,
}: {
  editor: string;
  variantId: string;
  onEditor: (text: string) => void;
}) {
  const [typed, setTyped] = useState({ text: editor, variantId, generation: 0 });
  let current = typed;
  if (editor !== typed.text || variantId !== typed.variantId) {
    current = { text: editor, variantId, generation: typed.generation + 1 };
    setTyped(current);
  }
  const area = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    if (area.current) fitHeight(area.current, false);
  }, [current.generation, variantId]);

  const onInput = (e: FormEvent<HTMLTextAreaElement>) => {
    const el = e.currentTarget;
    const text = el.value;
    fitHeight(el, text.length >= typed.text.length);
    setTyped((t) => ({ ...t, text }));
    onEditor(text);
  };
  return (
    <textarea
      ref={area}
      key={`${variantId}/${current.generation}`}
      id="prompt-main"
      className="p-inputtext p-inputtextarea p-component promptTextarea"
      rows={6}
      defaultValue={editor}
      onInput={onInput}
    />
  );
});
