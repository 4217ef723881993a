import { Button } from 'primereact/button';
import { Dropdown } from 'primereact/dropdown';
import { InputText } from 'primereact/inputtext';
import { InputTextarea } from 'primereact/inputtextarea';
import { useState } from 'react';
import { useToast } from '../core/toast';
import type { ParamsEdit } from '../run/params';
import { addRule, EVALUATOR_TYPES, MAX_RULES, removeRule, rulesOf, type RuleDraft } from '../run/evaluators';

export interface JudgeModelOption {
  label: string;
  /** The model key. */
  value: string;
}

interface Props {
  paramsText: string;
  onEdit: (out: ParamsEdit) => void;
  /** The saved text models that can grade answers. */
  judgeModels: readonly JudgeModelOption[];
}

const PLACEHOLDERS: Partial<Record<RuleDraft['type'], string>> = {
  minLength: 'Number',
  maxLength: 'Number',
  judge: 'Rubric, e.g. Names {{city}} and stays polite',
};

export function EvaluatorComposer({ paramsText, onEdit, judgeModels }: Props) {
  const toast = useToast();
  const [draft, setDraft] = useState<RuleDraft>({ name: '', type: 'contains', value: '' });
  const rules = rulesOf(paramsText);

  const add = () => {
    const out = addRule(paramsText, draft);
    if ('text' in out) {
      onEdit(out);
      setDraft((d) => ({ ...d, name: '', value: '' }));
    } else {
      toast({ severity: out.severity, summary: out.summary, detail: out.message });
    }
  };

  return (
    <div className="evaluators">
      <div className="evaluatorsCaption">Evaluators (max 6)</div>
      <div className="evaluatorsRow">
        <InputText
          aria-label="Evaluator name"
          placeholder="Evaluator name"
          value={draft.name}
          onChange={(e) => setDraft({ ...draft, name: e.target.value })}
        />
        <Dropdown
          aria-label="Evaluator type"
          options={[...EVALUATOR_TYPES]}
          value={draft.type}
          onChange={(e) => setDraft({ ...draft, type: e.value as RuleDraft['type'] })}
        />
        {draft.type === 'judge' && (
          <Dropdown
            aria-label="Judge model"
            placeholder={judgeModels.length ? 'Judge model' : 'No saved text model'}
            options={[...judgeModels]}
            value={draft.judgeModel ?? null}
            onChange={(e) => setDraft({ ...draft, judgeModel: e.value as string })}
          />
        )}
        {draft.type !== 'isJson' && draft.type !== 'jsonSchema' && (
          <InputText
            aria-label={draft.type === 'judge' ? 'Rubric' : 'Evaluator value'}
            placeholder={PLACEHOLDERS[draft.type] ?? 'Value'}
            value={draft.value}
            onChange={(e) => setDraft({ ...draft, value: e.target.value })}
          />
        )}
        <Button label="Add" size="small" disabled={rules.length >= MAX_RULES} onClick={add} />
      </div>
      {draft.type === 'jsonSchema' && (
        <InputTextarea
          className="evaluatorSchema"
          aria-label="JSON schema"
          placeholder='{"type": "object", "required": ["answer"]}'
          rows={4}
          value={draft.value}
          onChange={(e) => setDraft({ ...draft, value: e.target.value })}
        />
      )}
      {rules.map((r, i) => (
        <div className="evaluatorLine" key={i}>
          <span>
            {(typeof r.name === 'string' && r.name) || `Evaluator ${i + 1}`} ·{' '}
            {(typeof r.type === 'string' && r.type) || 'rule'}
          </span>
          <Button
            label="Remove"
            size="small"
            text
            severity="danger"
            onClick={() => onEdit(removeRule(paramsText, i))}
          />
        </div>
      ))}
    </div>
  );
}
