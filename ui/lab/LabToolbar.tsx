import { Button } from 'primereact/button';
import { LAB_TOOLBAR, toolbarEnabled, type ToolbarButton } from './model/toolbar';

interface Props {
  editorText: string;
  onPress: (button: ToolbarButton) => void;
}

/** The lab buttons of the Prompt tab's header. */
export function LabToolbar({ editorText, onPress }: Props) {
  return (
    <div className="labToolbar" role="toolbar" aria-label="Lab Assistant">
      {LAB_TOOLBAR.map((b) => (
        <span key={b.dialog} title={b.tooltip}>
          <Button
            label={b.label}
            aria-label={b.label}
            icon={b.icon}
            text
            size="small"
            severity={b.severity}
            disabled={!toolbarEnabled(b, editorText)}
            onClick={() => onPress(b)}
          />
        </span>
      ))}
    </div>
  );
}
