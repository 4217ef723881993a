import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { InputTextarea } from 'primereact/inputtextarea';
import { SelectButton } from 'primereact/selectbutton';
import { useEffect, useState } from 'react';
import { modelLabel } from '../../lib/modelKey';
import {
  cohortChoiceLabel,
  GOALS,
  INITIAL_GOALS,
  openingSettings,
  OPTIMIZE_EMPTY,
  OPTIMIZE_FAILED,
  OPTIMIZE_SUBTITLES,
  optimizeReady,
  optimizeRequest,
  optimizeSuggestion,
  toggleGoal,
  type GoalKey,
  type OptimizeMode,
} from '../model/optimize';
import { labDialogStyle, LabError, LabHeader, ResultFooter, RunWithPicker } from './LabChrome';
import type { LabDialogProps } from './types';
import { useLabRun } from './useLabRun';

/** The name a suggestion added as a variant takes. */
const VARIANT_LABELS: Record<OptimizeMode, string> = { single: 'optimized', cohort: 'cohort', refine: 'refined' };

export function OptimizeDialog(p: LabDialogProps) {
  const [mode, setMode] = useState<OptimizeMode>('single');
  const [target, setTarget] = useState('');
  const [goals, setGoals] = useState<GoalKey[]>([...INITIAL_GOALS]);
  const [note, setNote] = useState('');
  const [suggestion, setSuggestion] = useState('');
  const [rationale, setRationale] = useState('');
  const lab = useLabRun(p, OPTIMIZE_FAILED);
  const label = (k: string) => modelLabel(k, p.providers);
  const count = p.selectedKeys.length;
  const { visible, selectedKeys } = p;

  // Mode and target are settled each time the dialog opens; they then stay the user's.
  useEffect(() => {
    if (!visible) return;
    const next = openingSettings({ mode, target }, selectedKeys);
    setMode(next.mode);
    setTarget(next.target);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [visible]);

  const close = () => {
    lab.clear();
    setSuggestion('');
    setRationale('');
    setNote('');
    p.onClose();
  };

  const generate = () => {
    setSuggestion('');
    setRationale('');
    void lab.start(
      optimizeRequest({ mode, editorText: p.editorText, target, selectedKeys, goals, note, label }),
      (result) => {
        const found = optimizeSuggestion(result);
        if (!found) return OPTIMIZE_EMPTY;
        setSuggestion(found.prompt);
        setRationale(found.rationale);
        return null;
      },
      close,
    );
  };

  const ready = optimizeReady({ editorText: p.editorText, mode, target, selectedCount: count, note });
  const footer = (
    <ResultFooter
      busy={lab.busy}
      result={suggestion}
      onCancel={close}
      onDiscard={() => setSuggestion('')}
      onApply={(text) => {
        p.onApply(text);
        close();
      }}
      onAddVariants={() => {
        p.onAddVariants([{ label: VARIANT_LABELS[mode], text: suggestion }]);
        close();
      }}
      generate={
        <Button
          label={lab.busy ? 'Generating…' : '✨ Generate suggestion'}
          disabled={!ready || lab.busy}
          onClick={generate}
        />
      }
    />
  );

  return (
    <Dialog
      visible={p.visible}
      modal
      dismissableMask
      header={<LabHeader title="Optimize" subtitle={OPTIMIZE_SUBTITLES[mode]} />}
      style={labDialogStyle(54)}
      footer={footer}
      onHide={close}
    >
      <RunWithPicker id="lab-optimize-run-with" p={p} disabled={lab.busy} />
      <div className="labField">
        <SelectButton
          value={mode}
          allowEmpty={false}
          options={[
            { label: 'Single model', value: 'single' },
            { label: cohortChoiceLabel(count), value: 'cohort' },
            { label: 'Refine', value: 'refine' },
          ]}
          onChange={(e) => e.value && setMode(e.value as OptimizeMode)}
        />
      </div>
      {mode === 'single' && (
        <div className="labField">
          <label htmlFor="lab-optimize-target">Target model</label>
          <Dropdown
            inputId="lab-optimize-target"
            value={target || null}
            placeholder="Select…"
            options={p.selectedKeys.map((k) => ({ label: label(k), value: k }))}
            onChange={(e) => setTarget((e.value as string) ?? '')}
          />
        </div>
      )}
      {mode === 'cohort' && count < 2 && (
        <p className="labWarning">Select at least 2 models in the sidebar to use cohort optimization.</p>
      )}
      {mode === 'refine' && (
        <div className="labField">
          <label htmlFor="lab-optimize-note">What should change?</label>
          <InputTextarea
            id="lab-optimize-note"
            rows={4}
            value={note}
            placeholder="e.g. still getting the article date wrong; emphasize specifying ISO-8601 dates"
            onChange={(e) => setNote(e.target.value)}
          />
        </div>
      )}
      {mode !== 'refine' && (
        <div className="labField">
          <span className="labFieldLabel">Optimize for</span>
          <div className="labChips">
            {GOALS.map((g) => (
              <button
                key={g.key}
                type="button"
                title={g.tooltip}
                aria-pressed={goals.includes(g.key)}
                className={goals.includes(g.key) ? 'labChip labChipOn' : 'labChip'}
                onClick={() => setGoals((now) => toggleGoal(now, g.key))}
              >
                {g.label}
              </button>
            ))}
          </div>
        </div>
      )}
      <LabError message={lab.error} />
      {suggestion && (
        <div className="labField">
          <label htmlFor="lab-optimize-result">Lab Assistant suggestion</label>
          <InputTextarea
            id="lab-optimize-result"
            className="labMono"
            rows={10}
            value={suggestion}
            onChange={(e) => setSuggestion(e.target.value)}
          />
          {rationale && (
            <details>
              <summary>Why this rewrite?</summary>
              <p>{rationale}</p>
            </details>
          )}
        </div>
      )}
    </Dialog>
  );
}
