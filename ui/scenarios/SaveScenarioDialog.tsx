import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { InputText } from 'primereact/inputtext';
import type { ScenarioForm } from './scenarioList';

interface Props {
  form: ScenarioForm;
  saving: boolean;
  editorBlank: boolean;
  onForm: (f: ScenarioForm) => void;
  onSave: () => void;
  onClose: () => void;
}

const FIELDS: Array<[keyof ScenarioForm, string]> = [
  ['name', 'Name'],
  ['description', 'Description'],
  ['tags', 'Tags (comma-separated)'],
];

export default function SaveScenarioDialog(p: Props) {
  const canSave = !p.editorBlank && !p.saving;
  const footer = (
    <div>
      <Button label="Cancel" text severity="secondary" onClick={p.onClose} />
      <Button label="Save" icon="pi pi-check" loading={p.saving} disabled={p.editorBlank} onClick={p.onSave} />
    </div>
  );
  return (
    <Dialog
      visible
      header="Save Scenario"
      style={{ width: '480px', maxWidth: '95vw' }}
      footer={footer}
      onHide={p.onClose}
    >
      {FIELDS.map(([key, label]) => (
        <div className="formField" key={key}>
          <label htmlFor={`scenario-${key}`}>{label}</label>
          <InputText
            id={`scenario-${key}`}
            value={p.form[key]}
            onChange={(e) => p.onForm({ ...p.form, [key]: e.target.value })}
            onKeyDown={(e) => {
              // Enter saves, as the Save button does; not while an input method is composing.
              if (e.key !== 'Enter' || e.nativeEvent.isComposing) return;
              e.preventDefault();
              if (canSave) p.onSave();
            }}
          />
        </div>
      ))}
    </Dialog>
  );
}
