import type { ReactNode } from 'react';
import { PromptEditor } from './PromptEditor';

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
      <PromptEditor editor={editor} onEditor={onEditor} />
    </div>
  );
}
