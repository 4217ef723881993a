import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { InputTextarea } from 'primereact/inputtextarea';
import { useState } from 'react';
import {
  DEFAULT_FROM,
  DEFAULT_TO,
  PROVIDER_STYLES,
  TRANSLATE_EMPTY,
  TRANSLATE_FAILED,
  translatedText,
  translateReady,
  translateRequest,
} from '../model/translate';
import { labDialogStyle, LabError, LabHeader, ResultFooter, RunWithPicker } from './LabChrome';
import type { LabDialogProps } from './types';
import { useLabRun } from './useLabRun';

export function TranslateDialog(p: LabDialogProps) {
  const [from, setFrom] = useState(DEFAULT_FROM);
  const [to, setTo] = useState(DEFAULT_TO);
  const [result, setResult] = useState('');
  const lab = useLabRun(p, TRANSLATE_FAILED);

  const close = () => {
    lab.clear();
    setResult('');
    p.onClose();
  };

  const translate = () => {
    setResult('');
    void lab.start(
      translateRequest(p.editorText, from, to),
      (answer) => {
        const text = translatedText(answer, to);
        if (!text) return TRANSLATE_EMPTY;
        setResult(text);
        return null;
      },
      close,
    );
  };

  const footer = (
    <ResultFooter
      busy={lab.busy}
      result={result}
      onCancel={close}
      onDiscard={() => setResult('')}
      onApply={(text) => {
        p.onApply(text);
        close();
      }}
      onAddVariants={() => {
        p.onAddVariants([{ label: PROVIDER_STYLES.find((s) => s.value === to)?.label ?? to, text: result }]);
        close();
      }}
      generate={
        <Button
          label={lab.busy ? 'Translating…' : '✨ Translate'}
          disabled={!translateReady(p.editorText, from, to, lab.busy)}
          onClick={translate}
        />
      }
    />
  );

  return (
    <Dialog
      visible={p.visible}
      modal
      dismissableMask
      header={<LabHeader title="Translate syntax" />}
      style={labDialogStyle(52)}
      footer={footer}
      onHide={close}
    >
      <RunWithPicker id="lab-translate-run-with" p={p} disabled={lab.busy} />
      <div className="labColumns">
        <div className="labField">
          <label htmlFor="lab-translate-from">From provider</label>
          <Dropdown
            inputId="lab-translate-from"
            value={from}
            options={[...PROVIDER_STYLES]}
            optionLabel="label"
            optionValue="value"
            onChange={(e) => setFrom(e.value as string)}
          />
        </div>
        <div className="labField">
          <label htmlFor="lab-translate-to">To provider</label>
          <Dropdown
            inputId="lab-translate-to"
            value={to}
            options={[...PROVIDER_STYLES]}
            optionLabel="label"
            optionValue="value"
            onChange={(e) => setTo(e.value as string)}
          />
        </div>
      </div>
      <LabError message={lab.error} />
      {result && (
        <div className="labField">
          <label htmlFor="lab-translate-result">Translated prompt</label>
          <InputTextarea
            id="lab-translate-result"
            className="labMono"
            rows={12}
            value={result}
            onChange={(e) => setResult(e.target.value)}
          />
        </div>
      )}
    </Dialog>
  );
}
