import { isJsonObject, type Json, type JsonObject } from '../lib/types';
import { JUDGING, NO_JUDGE_MODEL } from './judge';
import { schemaErrors } from './jsonSchema';
import { editParams, paramsObject, type ParamsEdit } from './params';
import { compilePrompt } from './placeholders';

export const MAX_RULES = 6;

export const EVALUATOR_TYPES = [
  { label: 'Text contains', value: 'contains' },
  { label: 'Text equals', value: 'equals' },
  { label: 'Regex', value: 'regex' },
  { label: 'Min length', value: 'minLength' },
  { label: 'Max length', value: 'maxLength' },
  { label: 'Is JSON', value: 'isJson' },
  { label: 'Matches JSON schema', value: 'jsonSchema' },
  { label: 'Judged by a model', value: 'judge' },
] as const;

export type EvaluatorType = (typeof EVALUATOR_TYPES)[number]['value'];

export interface RuleDraft {
  name: string;
  type: EvaluatorType;
  value: string;
  /** The model key that grades a "judge" rule. */
  judgeModel?: string;
}

export interface RuleOutcome {
  name: string;
  passed: boolean;
  message: string;
  /** A judged rule whose judge has not answered yet; it counts as not passed until then. */
  pending?: boolean;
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
export const SCHEMA_OBJECT = 'The JSON schema must be a JSON object.';
export const JUDGE_MODEL_REQUIRED = 'Choose the model that judges.';

export type RuleEdit = { text: string } | { severity: 'warn' | 'error'; summary: string; message: string };

export function addRule(paramsText: string, draft: RuleDraft): RuleEdit {
  const rules = rulesOf(paramsText);
  const refuse = (severity: 'warn' | 'error', message: string) => ({ severity, summary: 'Evaluators', message });
  if (rules.length >= MAX_RULES) return refuse('warn', TOO_MANY_RULES);
  const value = draft.value.trim();
  if (!value && draft.type !== 'isJson') return refuse('error', VALUE_REQUIRED);
  const rule: JsonObject = { name: draft.name.trim() || `Evaluator ${rules.length + 1}`, type: draft.type };
  if (draft.type === 'isJson') {
    // no value
  } else if (draft.type === 'jsonSchema') {
    let schema: unknown;
    try {
      schema = JSON.parse(value);
    } catch {
      return refuse('error', SCHEMA_OBJECT);
    }
    if (!isJsonObject(schema)) return refuse('error', SCHEMA_OBJECT);
    rule.schema = schema;
  } else if (draft.type === 'judge') {
    if (!draft.judgeModel) return refuse('error', JUDGE_MODEL_REQUIRED);
    rule.rubric = value;
    rule.judgeModel = draft.judgeModel;
  } else if (draft.type === 'minLength' || draft.type === 'maxLength') {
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
    case 'isjson': {
      const parsed = parseReply(reply);
      return 'error' in parsed ? fail(parsed.error) : { passed: true, message: 'Valid JSON' };
    }
    case 'jsonschema': {
      if (!isJsonObject(rule.schema) && typeof rule.schema !== 'boolean') return fail('Missing JSON schema');
      const parsed = parseReply(reply);
      if ('error' in parsed) return fail(parsed.error);
      const errors = schemaErrors(parsed.value, rule.schema);
      return errors.length
        ? fail(`Schema mismatch: ${errors.join('; ')}`)
        : { passed: true, message: 'Matches schema' };
    }
    case 'judge': {
      if (!asText(rule.rubric).trim()) return fail('Missing rubric');
      if (!asText(rule.judgeModel).trim()) return fail(NO_JUDGE_MODEL);
      return { passed: false, message: JUDGING, pending: true };
    }
    default:
      return fail('Unsupported evaluator type: ' + (type || 'unknown'));
  }
}

function parseReply(reply: string): { value: Json } | { error: string } {
  try {
    return { value: JSON.parse(reply.trim()) as Json };
  } catch {
    return { error: 'Not valid JSON' };
  }
}

const WITH_VALUES = ['text', 'value', 'pattern', 'rubric'] as const;

/**
 * The rule with `{{name}}` in its text, value, pattern and rubric replaced by the run's values
 * (the test-case row, or the Values form); unknown names become empty, as in prompts.
 */
export function ruleWithValues(rule: JsonObject, values: Readonly<Record<string, string>> | undefined): JsonObject {
  if (!values) return rule;
  let out = rule;
  for (const k of WITH_VALUES) {
    const v = rule[k];
    if (typeof v !== 'string' || !v.includes('{')) continue;
    if (out === rule) out = { ...rule };
    out[k] = compilePrompt(v, values);
  }
  return out;
}

function toNumber(v: Json | undefined): number {
  if (typeof v === 'number') return v;
  if (typeof v === 'string' && v.trim() !== '') return Number(v);
  return NaN;
}

/**
 * Lengths are UTF-16 code units, which is what String.length counts. Judged rules come back
 * pending; `judgeRequests` lists them and `withJudgeVerdict` fills each in.
 */
export function evaluate(
  reply: string | undefined,
  rules: readonly JsonObject[],
  values?: Readonly<Record<string, string>>,
): EvalOutcome | undefined {
  if (!rules.length) return undefined;
  const text = reply ?? '';
  const results = rules.map((rule, i) => {
    const name = asText(rule.name) || `Evaluator ${i + 1}`;
    return { name, ...evaluateRule(text, ruleWithValues(rule, values)) };
  });
  return { passed: results.every((r) => r.passed), results };
}

export interface JudgeRequest {
  /** The rule's place in the outcome's results. */
  index: number;
  rubric: string;
  judgeModel: string;
}

/** The judged rules an outcome waits for, with their rubrics filled with the run's values. */
export function judgeRequests(
  outcome: EvalOutcome | undefined,
  rules: readonly JsonObject[],
  values?: Readonly<Record<string, string>>,
): JudgeRequest[] {
  if (!outcome) return [];
  const out: JudgeRequest[] = [];
  outcome.results.forEach((r, index) => {
    if (!r.pending) return;
    const rule = ruleWithValues(rules[index] ?? {}, values);
    out.push({ index, rubric: asText(rule.rubric).trim(), judgeModel: asText(rule.judgeModel).trim() });
  });
  return out;
}

/** The outcome with the judged rule at `index` decided; the overall verdict follows. */
export function withJudgeVerdict(
  outcome: EvalOutcome,
  index: number,
  verdict: { passed: boolean; message: string },
): EvalOutcome {
  const results = outcome.results.map((r, i) =>
    i === index ? { name: r.name, passed: verdict.passed, message: verdict.message } : r,
  );
  return { passed: results.every((r) => r.passed), results };
}

/** The outcome with every judged rule still waiting failed with `message` (the run ended first). */
export function endJudging(outcome: EvalOutcome | undefined, message: string): EvalOutcome | undefined {
  if (!isJudging(outcome)) return outcome;
  const results = outcome!.results.map((r) => (r.pending ? { name: r.name, passed: false, message } : r));
  return { passed: results.every((r) => r.passed), results };
}

/** An outcome that still waits for a judge. */
export function isJudging(outcome: EvalOutcome | undefined): boolean {
  return !!outcome?.results.some((r) => r.pending);
}
