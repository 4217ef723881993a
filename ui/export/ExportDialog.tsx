import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { FORMAT_OPTIONS, type ExportFormat, type ExportOptions } from './rows';

interface Props {
  options: ExportOptions;
  format: ExportFormat;
  exporting: boolean;
  hasResults: boolean;
  onOptions: (o: ExportOptions) => void;
  onFormat: (f: ExportFormat) => void;
  onExport: () => void;
  onClose: () => void;
}

const CHECKS: Array<[keyof ExportOptions, string]> = [
  ['includePrompts', 'Include prompts (template + compiled)'],
  ['includeModelParams', 'Include model params'],
  ['includeRawOutput', 'Include raw output payload'],
  ['includeRatings', 'Include ratings (if available)'],
];

export default function ExportDialog(p: Props) {
  const close = () => {
    if (!p.exporting) p.onClose();
  };
  const footer = (
    <div>
      <Button label="Cancel" text severity="secondary" disabled={p.exporting} onClick={close} />
      <Button
        label={p.exporting ? 'Exporting…' : 'Export'}
        icon="pi pi-download"
        loading={p.exporting}
        disabled={p.exporting || !p.hasResults}
        onClick={p.onExport}
      />
    </div>
  );
  return (
    <Dialog
      visible
      header="Export Outputs"
      style={{ width: '560px', maxWidth: '95vw' }}
      footer={footer}
      closable={!p.exporting}
      closeOnEscape={!p.exporting}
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
