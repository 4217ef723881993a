import { InputText } from 'primereact/inputtext';

interface Props {
  names: string[];
  values: Record<string, string>;
  onValue: (name: string, value: string) => void;
}

export function ValuesTab({ names, values, onValue }: Props) {
  return (
    <div className="valuesTab">
      <p className="tabHint">
        Values for <code>{'{{name}}'}</code> placeholders detected in the Prompt tab.
      </p>
      {names.length === 0 ? (
        <p className="tabEmpty">
          No placeholders yet. Add <code>{'{{name}}'}</code> tokens in the Prompt tab to fill them here.
        </p>
      ) : (
        <div className="valuesGrid">
          {names.map((n) => (
            <div className="formField" key={n}>
              <label htmlFor={`ph-${n}`}>{n}</label>
              <InputText id={`ph-${n}`} value={values[n] ?? ''} onChange={(e) => onValue(n, e.target.value)} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
