import { InputTextarea } from 'primereact/inputtextarea';
import { memo, useState } from 'react';

/**
 * Kept apart so that arriving results do not re-measure the growing text area.
 *
 * The text area's own undo history belongs to one text: when another variant becomes active or
 * the text is replaced from outside (a lab suggestion, a scenario, Reset, an Undo), a fresh
 * element takes over, so Ctrl+Z can never mix the typing of one text into another.
 */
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
  return (
    <InputTextarea
      key={`${variantId}/${current.generation}`}
      id="prompt-main"
      className="promptTextarea"
      autoResize
      rows={6}
      value={editor}
      onChange={(e) => {
        const text = e.target.value;
        setTyped((t) => ({ ...t, text }));
        onEditor(text);
      }}
    />
  );
});
