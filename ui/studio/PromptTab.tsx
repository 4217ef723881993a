import { InputTextarea } from 'primereact/inputtextarea';
import type { ReactNode } from 'react';

interface Props {
  editor: string;
  onEditor: (text: string) => void;
  variantBar: ReactNode;
}

export function PromptTab({ editor, onEditor, variantBar }: Props) {
  return (
    <div className="promptTab">
      <div className="promptHint">
        <label htmlFor="prompt-main">
          <code>{'{{name}}'}</code> placeholders supported
        </label>
      </div>
      {variantBar}
      <InputTextarea
        id="prompt-main"
        className="promptTextarea"
        autoResize
        rows={6}
        value={editor}
        onChange={(e) => onEditor(e.target.value)}
      />
    </div>
  );
}
