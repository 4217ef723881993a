import type { ReactNode } from 'react';
import { LabToolbar } from '../lab/LabToolbar';
import type { ToolbarButton } from '../lab/model/toolbar';
import { PromptEditor } from './PromptEditor';

interface Props {
  editor: string;
  variantId: string;
  onEditor: (text: string) => void;
  variantBar: ReactNode;
  onLabPress: (button: ToolbarButton) => void;
}

export function PromptTab({ editor, variantId, onEditor, variantBar, onLabPress }: Props) {
  return (
    <div className="promptTab">
      <div className="promptHint">
        <label htmlFor="prompt-main">
          <code>{'{{name}}'}</code> placeholders supported
        </label>
        <LabToolbar editorText={editor} onPress={onLabPress} />
      </div>
      {variantBar}
      <PromptEditor editor={editor} variantId={variantId} onEditor={onEditor} />
    </div>
  );
}
