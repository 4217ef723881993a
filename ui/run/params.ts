import { isJsonObject, type Json, type JsonObject } from '../lib/types';

/** Text that is not a JSON object counts as an empty object for the controls. */
export function paramsObject(text: string): JsonObject {
  try {
    const v = JSON.parse(text) as Json;
    return isJsonObject(v) ? v : {};
  } catch {
    return {};
  }
}

export function writeParams(obj: JsonObject): string {
  return JSON.stringify(obj, null, 2);
}

export function seedView(text: string): string {
  const seed = paramsObject(text).seed;
  return typeof seed === 'number' && Number.isFinite(seed) ? String(Math.floor(seed)) : '';
}

export type Effort = '' | 'low' | 'medium' | 'high';
const EFFORTS = ['low', 'medium', 'high'];

/**
 * The effort's spellings in the parameters, first read first. The control writes all of them so the
 * visible text works unchanged with whichever provider family the run goes to.
 */
export const EFFORT_SPELLINGS: readonly (readonly string[])[] = [
  ['reasoningEffort'],
  ['reasoning_effort'],
  ['reasoning', 'effort'],
];

function readAt(p: JsonObject, path: readonly string[]): Json | undefined {
  const [head, ...rest] = path;
  const v = p[head];
  if (!rest.length) return v;
  return isJsonObject(v) ? readAt(v, rest) : undefined;
}

/** Writes or (with `undefined`) removes one member; an object left empty by a removal goes too. */
function writeAt(p: JsonObject, path: readonly string[], value: string | undefined): void {
  const [head, ...rest] = path;
  if (!rest.length) {
    if (value === undefined) delete p[head];
    else p[head] = value;
    return;
  }
  const inner = p[head];
  if (value === undefined && !isJsonObject(inner)) return;
  const child: JsonObject = isJsonObject(inner) ? { ...inner } : {};
  writeAt(child, rest, value);
  if (Object.keys(child).length) p[head] = child;
  else delete p[head];
}

export function effortView(text: string): Effort {
  const p = paramsObject(text);
  const raw = EFFORT_SPELLINGS.map((path) => readAt(p, path)).find((v) => v !== undefined && v !== null);
  if (typeof raw !== 'string') return '';
  const v = raw.trim().toLowerCase();
  return EFFORTS.includes(v) ? (v as Effort) : '';
}

export const SEED_ERROR = 'Seed must be a non-negative integer.';
export const PARAMS_SUMMARY = 'Model parameters';

/** A control's edit: the text to keep (the same text when nothing changed), or a refusal to toast. */
export type ParamsEdit = { text: string } | { summary: string; error: string };

/**
 * Applies one control's change to the parameters object. Text that does not parse is refused rather
 * than replaced, and a change that leaves the object as it was keeps the text exactly as typed.
 */
export function editParams(text: string, change: (p: JsonObject) => void): ParamsEdit {
  const parsed = parseRunParams(text);
  if ('error' in parsed) return { summary: PARAMS_SUMMARY, error: parsed.error };
  if (!isJsonObject(parsed.value)) return { summary: PARAMS_SUMMARY, error: 'Must be a JSON object' };
  const before = JSON.stringify(parsed.value);
  const p = parsed.value;
  change(p);
  return JSON.stringify(p) === before ? { text } : { text: writeParams(p) };
}

export function commitSeed(text: string, field: string): ParamsEdit {
  const value = field.trim();
  if (value === seedView(text)) return { text };
  if (value !== '' && !/^\d+$/.test(value)) return { summary: 'Seed', error: SEED_ERROR };
  return editParams(text, (p) => {
    if (value === '') delete p.seed;
    else p.seed = Number(value);
  });
}

export function setEffort(text: string, effort: Effort): ParamsEdit {
  if (effort === effortView(text)) return { text };
  return editParams(text, (p) => {
    for (const path of EFFORT_SPELLINGS) writeAt(p, path, effort === '' ? undefined : effort);
  });
}

export type RunParams = { value: Json } | { error: string };

/** Arrays pass the object test on purpose: they are sent as they are. */
export function parseRunParams(text: string): RunParams {
  const source = text.trim() === '' ? '{}' : text;
  let value: Json;
  try {
    value = JSON.parse(source) as Json;
  } catch (e) {
    return { error: e instanceof Error && e.message ? e.message : 'Invalid JSON' };
  }
  if (value === null || typeof value !== 'object') return { error: 'Must be a JSON object' };
  return { value };
}

/** What the parameters editor shows under itself while its text would be refused by Run; null when it parses. */
export function paramsFieldError(text: string): string | null {
  const parsed = parseRunParams(text);
  if (!('error' in parsed)) return null;
  return parsed.error === 'Must be a JSON object' ? parsed.error : `Invalid JSON: ${parsed.error}`;
}
