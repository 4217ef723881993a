import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { ProgressSpinner } from 'primereact/progressspinner';
import { useEffect, useState } from 'react';
import {
  COACH_FAILED,
  COACH_NONE,
  COACH_REVIEWING,
  coachCountLine,
  coachRequest,
  coachSuggestions,
  type CoachSuggestion,
} from '../model/coach';
import { labDialogStyle, LabError, LabHeader } from './LabChrome';
import type { LabDialogProps } from './types';
import { useLabRun } from './useLabRun';

export function CoachDialog(p: LabDialogProps) {
  const [suggestions, setSuggestions] = useState<CoachSuggestion[] | null>(null);
  const lab = useLabRun(p, COACH_FAILED);
  const { visible } = p;

  // Every opening reviews the prompt as it is at that moment.
  useEffect(() => {
    if (!visible) return;
    setSuggestions(null);
    void lab.start(
      coachRequest(p.editorText, p.selectedKeys),
      (result) => {
        setSuggestions(coachSuggestions(result));
        return null;
      },
      close,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  const close = () => {
    setSuggestions(null);
    lab.clear();
    p.onClose();
  };

  return (
    <Dialog
      visible={p.visible}
      modal
      dismissableMask
      header={<LabHeader title="Coach this prompt" />}
      style={labDialogStyle(50)}
      footer={<Button label="Close" text severity="secondary" onClick={close} />}
      onHide={close}
    >
      {lab.busy ? (
        <div className="labSpinner labReviewing">
          <ProgressSpinner style={{ width: 32, height: 32 }} strokeWidth="4" />
          <span>{COACH_REVIEWING}</span>
        </div>
      ) : lab.error ? (
        <LabError message={lab.error} />
      ) : suggestions && suggestions.length === 0 ? (
        <p>{COACH_NONE}</p>
      ) : suggestions ? (
        <>
          <p>{coachCountLine(suggestions.length)}</p>
          {suggestions.map((s, i) => (
            <div className="labCard" key={i}>
              {s.title && <b>{s.title}</b>}
              {s.rationale && <p>{s.rationale}</p>}
              {s.prompt !== undefined ? (
                <pre className="labBlock">{s.prompt}</pre>
              ) : (
                s.diff && <pre className="labBlock">{s.diff}</pre>
              )}
              {s.prompt !== undefined && (
                <Button label="Apply this suggestion" size="small" onClick={() => p.onApply(s.prompt ?? '')} />
              )}
            </div>
          ))}
        </>
      ) : null}
    </Dialog>
  );
}
