import { InputTextarea } from 'primereact/inputtextarea';
import { memo } from 'react';

/** Kept apart so that arriving results do not re-measure the growing text area. */
export const PromptEditor = memo(function PromptEditor({
  editor,
  onEditor,
}: {
  editor: string;
  onEditor: (text: string) => void;
}) {
  return (
    <InputTextarea
      id="prompt-main"
      className="promptTextarea"
      autoResize
      rows={6}
      value={editor}
      onChange={(e) => onEditor(e.target.value)}
    />
  );
});
