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
import { AddVariantsButton, labDialogStyle, LabError, LabFooter, LabHeader, RunWithPicker } from './LabChrome';
import type { LabDialogProps } from './types';
import { useLabRun } from './useLabRun';

export function CoachDialog(p: LabDialogProps) {
  const [suggestions, setSuggestions] = useState<CoachSuggestion[] | null>(null);
  const lab = useLabRun(p, COACH_FAILED);
  const { visible, runWith } = p;
  const rewritten = (suggestions ?? []).filter((s) => s.prompt?.trim());

  // Every opening reviews the prompt as it is at that moment, and so does another "Run with" choice.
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
  }, [visible, runWith]);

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
      footer={
        <LabFooter busy={false}>
          <AddVariantsButton
            disabled={lab.busy || rewritten.length === 0}
            onClick={() => {
              p.onAddVariants(rewritten.map((s) => ({ label: s.title, text: s.prompt ?? '' })));
              close();
            }}
          />
          <Button label="Close" text severity="secondary" onClick={close} />
        </LabFooter>
      }
      onHide={close}
    >
      <RunWithPicker id="lab-coach-run-with" p={p} disabled={lab.busy} />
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
