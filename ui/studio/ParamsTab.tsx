import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { memo, useEffect, useMemo, useState } from 'react';
import { useToast } from '../core/toast';
import { EvaluatorComposer, type JudgeModelOption } from './EvaluatorComposer';
import {
  commitSeed,
  effortView,
  paramsFieldError,
  seedView,
  setEffort,
  type Effort,
  type ParamsEdit,
} from '../run/params';

const EFFORT_OPTIONS = [
  { label: '--', value: '' },
  { label: 'Low', value: 'low' },
  { label: 'Medium', value: 'medium' },
  { label: 'High', value: 'high' },
];

export const ParamsTab = memo(function ParamsTab({
  paramsText,
  onParams,
  judgeModels,
}: {
  paramsText: string;
  onParams: (text: string) => void;
  judgeModels: readonly JudgeModelOption[];
}) {
  const toast = useToast();
  const [seed, setSeed] = useState(() => seedView(paramsText));
  useEffect(() => setSeed(seedView(paramsText)), [paramsText]);

  // A control writes only when it changed something, so text as typed is never reformatted or lost.
  const apply = (out: ParamsEdit) => {
    if ('error' in out) toast({ severity: 'error', summary: out.summary, detail: out.error });
    else if (out.text !== paramsText) onParams(out.text);
  };
  const commit = () => apply(commitSeed(paramsText, seed));
  const invalid = useMemo(() => paramsFieldError(paramsText), [paramsText]);

  return (
    <div className="paramsTab">
      <div className="paramsRow">
        <div className="formField">
          <label htmlFor="param-seed">Seed</label>
          <InputText
            id="param-seed"
            placeholder="0"
            value={seed}
            onChange={(e) => setSeed(e.target.value)}
            onBlur={commit}
            onKeyDown={(e) => {
              if (e.key === 'Enter') commit();
            }}
          />
        </div>
        <div className="formField">
          <label htmlFor="param-effort">Reasoning effort</label>
          <Dropdown
            inputId="param-effort"
            options={EFFORT_OPTIONS}
            value={effortView(paramsText)}
            onChange={(e) => apply(setEffort(paramsText, e.value as Effort))}
          />
        </div>
      </div>
      <EvaluatorComposer paramsText={paramsText} onEdit={apply} judgeModels={judgeModels} />
      <label htmlFor="model-params" className="paramsLabel">
        Model parameters (JSON). OpenAI-style providers: merged into the API body. fal.ai: merge into <code>input</code>{' '}
        (Prompt tab still sets <code>prompt</code>).
      </label>
      <InputTextarea
        id="model-params"
        className={invalid ? 'paramsEditor p-invalid' : 'paramsEditor'}
        autoResize
        value={paramsText}
        aria-invalid={invalid ? true : undefined}
        aria-describedby={invalid ? 'model-params-error' : undefined}
        onChange={(e) => onParams(e.target.value)}
      />
      {invalid && (
        <small id="model-params-error" className="paramsError" role="alert">
          {invalid}
        </small>
      )}
    </div>
  );
});
