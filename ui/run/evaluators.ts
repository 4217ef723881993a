import { isJsonObject, type Json, type JsonObject } from '../lib/types';
import { editParams, paramsObject, type ParamsEdit } from './params';

export const MAX_RULES = 6;

export const EVALUATOR_TYPES = [
  { label: 'Text contains', value: 'contains' },
  { label: 'Text equals', value: 'equals' },
  { label: 'Regex', value: 'regex' },
  { label: 'Min length', value: 'minLength' },
  { label: 'Max length', value: 'maxLength' },
] as const;

export type EvaluatorType = (typeof EVALUATOR_TYPES)[number]['value'];

export interface RuleDraft {
  name: string;
  type: EvaluatorType;
  value: string;
}

export interface RuleOutcome {
  name: string;
  passed: boolean;
  message: string;
}

export interface EvalOutcome {
  passed: boolean;
  results: RuleOutcome[];
}

export function rulesOf(paramsText: string): JsonObject[] {
  const list = paramsObject(paramsText).evaluators;
  return Array.isArray(list) ? list.filter(isJsonObject).slice(0, MAX_RULES) : [];
}

export const TOO_MANY_RULES = 'You can define up to 6 evaluators.';
export const VALUE_REQUIRED = 'Evaluator value is required.';
export const LENGTH_INTEGER = 'Length evaluators require a non-negative integer.';

export type RuleEdit = { text: string } | { severity: 'warn' | 'error'; summary: string; message: string };

export function addRule(paramsText: string, draft: RuleDraft): RuleEdit {
  const rules = rulesOf(paramsText);
  const refuse = (severity: 'warn' | 'error', message: string) => ({ severity, summary: 'Evaluators', message });
  if (rules.length >= MAX_RULES) return refuse('warn', TOO_MANY_RULES);
  const value = draft.value.trim();
  if (!value) return refuse('error', VALUE_REQUIRED);
  const rule: JsonObject = { name: draft.name.trim() || `Evaluator ${rules.length + 1}`, type: draft.type };
  if (draft.type === 'minLength' || draft.type === 'maxLength') {
    if (!/^\d+$/.test(value)) return refuse('error', LENGTH_INTEGER);
    rule[draft.type] = Number(value);
  } else if (draft.type === 'regex') {
    rule.pattern = value;
  } else {
    rule.text = value;
    rule.mode = draft.type;
  }
  const out = editParams(paramsText, (p) => {
    p.evaluators = [...rules, rule].slice(0, MAX_RULES);
  });
  return 'text' in out ? out : { severity: 'error', summary: out.summary, message: out.error };
}

export function removeRule(paramsText: string, index: number): ParamsEdit {
  return editParams(paramsText, (p) => {
    const rules = (Array.isArray(p.evaluators) ? p.evaluators : []).filter(isJsonObject);
    rules.splice(index, 1);
    if (rules.length) p.evaluators = rules;
    else delete p.evaluators;
  });
}

const asText = (v: Json | undefined): string =>
  v === undefined || v === null ? '' : typeof v === 'string' ? v : JSON.stringify(v);
const firstDefined = (...vs: Array<Json | undefined>) => vs.find((v) => v !== undefined && v !== null);

function evaluateRule(reply: string, rule: JsonObject): Omit<RuleOutcome, 'name'> {
  const type = asText(rule.type).trim().toLowerCase();
  const fail = (message: string) => ({ passed: false, message });
  switch (type) {
    case 'contains':
    case 'equals':
    case 'text': {
      const mode = type === 'text' ? asText(rule.mode).toLowerCase() || 'contains' : type;
      const value = asText(firstDefined(rule.text, rule.value)).trim();
      if (!value) return fail('Missing text value');
      if (mode === 'equals') {
        const ok = reply.trim() === value;
        return { passed: ok, message: ok ? 'Exact match' : 'Expected exact match' };
      }
      const ok = reply.toLowerCase().includes(value.toLowerCase());
      return { passed: ok, message: ok ? 'Contains match' : `Missing "${value}"` };
    }
    case 'regex': {
      const pattern = asText(rule.pattern).trim();
      if (!pattern) return fail('Missing regex pattern');
      const flags = rule.flags === undefined || rule.flags === null ? 'i' : asText(rule.flags);
      let re: RegExp;
      try {
        re = new RegExp(pattern, flags);
      } catch {
        return fail('Invalid regex pattern');
      }
      re.lastIndex = 0;
      const ok = re.test(reply);
      return { passed: ok, message: ok ? 'Regex match' : `Regex did not match (${pattern})` };
    }
    case 'minlength':
    case 'min_length': {
      const bound = toNumber(firstDefined(rule.minLength, rule.min, rule.value));
      if (!Number.isFinite(bound)) return fail('Invalid min length');
      const ok = reply.length >= bound;
      return { passed: ok, message: ok ? `Length >= ${bound}` : `Length below ${bound}` };
    }
    case 'maxlength':
    case 'max_length': {
      const bound = toNumber(firstDefined(rule.maxLength, rule.max, rule.value));
      if (!Number.isFinite(bound)) return fail('Invalid max length');
      const ok = reply.length <= bound;
      return { passed: ok, message: ok ? `Length <= ${bound}` : `Length above ${bound}` };
    }
    default:
      return fail('Unsupported evaluator type: ' + (type || 'unknown'));
  }
}

function toNumber(v: Json | undefined): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

/** Lengths are UTF-16 code units, which is what String.length counts. */
export function evaluate(reply: string | undefined, rules: readonly JsonObject[]): EvalOutcome | undefined {
  if (!rules.length) return undefined;
  const text = reply ?? '';
  const results = rules.map((rule, i) => {
    const name = asText(rule.name) || `Evaluator ${i + 1}`;
    return { name, ...evaluateRule(text, rule) };
  });
  return { passed: results.every((r) => r.passed), results };
}
