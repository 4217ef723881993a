import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { useState } from 'react';
import { FORMAT_OPTIONS, type ExportFormat, type ExportOptions } from './rows';

interface Props {
  options: ExportOptions;
  format: ExportFormat;
  hasResults: boolean;
  onOptions: (o: ExportOptions) => void;
  onFormat: (f: ExportFormat) => void;
  onExport: () => Promise<void>;
  onClose: () => void;
}

const CHECKS: Array<[keyof ExportOptions, string]> = [
  ['includePrompts', 'Include prompts (template + compiled)'],
  ['includeModelParams', 'Include model params'],
  ['includeRawOutput', 'Include raw output payload'],
  ['includeRatings', 'Include ratings (if available)'],
];

export default function ExportDialog(p: Props) {
  const [exporting, setExporting] = useState(false);
  const close = () => {
    if (!exporting) p.onClose();
  };
  const run = () => {
    setExporting(true);
    void p.onExport().finally(() => setExporting(false));
  };
  const footer = (
    <div>
      <Button label="Cancel" text severity="secondary" disabled={exporting} onClick={close} />
      <Button
        label={exporting ? 'Exporting…' : 'Export'}
        icon="pi pi-download"
        loading={exporting}
        disabled={exporting || !p.hasResults}
        onClick={run}
      />
    </div>
  );
  return (
    <Dialog
      visible
      header="Export Outputs"
      style={{ width: '560px', maxWidth: '95vw' }}
      footer={footer}
      closable={!exporting}
      closeOnEscape={!exporting}
      onHide={close}
    >
      <div className="formField">
        <label htmlFor="export-format">Format</label>
        <Dropdown
          inputId="export-format"
          options={FORMAT_OPTIONS}
          optionLabel="label"
          optionValue="value"
          value={p.format}
          onChange={(e) => p.onFormat(e.value as ExportFormat)}
        />
      </div>
      {CHECKS.map(([key, label]) => (
        <div className="formCheck" key={key}>
          <Checkbox
            inputId={`export-${key}`}
            checked={p.options[key]}
            onChange={(e) => p.onOptions({ ...p.options, [key]: !!e.checked })}
          />
          <label htmlFor={`export-${key}`}>{label}</label>
        </div>
      ))}
      <small className="formHint">Exports current session runs from this Prompt Studio view.</small>
    </Dialog>
  );
}
