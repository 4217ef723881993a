import { isJsonObject, type Json, type JsonObject } from '../../lib/types';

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

export function effortView(text: string): Effort {
  const p = paramsObject(text);
  const reasoning = isJsonObject(p.reasoning) ? p.reasoning.effort : undefined;
  const raw = p.reasoningEffort ?? p.reasoning_effort ?? reasoning;
  if (typeof raw !== 'string') return '';
  const v = raw.trim().toLowerCase();
  return EFFORTS.includes(v) ? (v as Effort) : '';
}

export const SEED_ERROR = 'Seed must be a non-negative integer.';

export function commitSeed(text: string, field: string): { text: string } | { error: string } {
  const value = field.trim();
  const p = paramsObject(text);
  if (value === '') {
    delete p.seed;
    return { text: writeParams(p) };
  }
  if (!/^\d+$/.test(value)) return { error: SEED_ERROR };
  p.seed = Number(value);
  return { text: writeParams(p) };
}

export function setEffort(text: string, effort: Effort): string {
  const p = paramsObject(text);
  const reasoning: JsonObject = isJsonObject(p.reasoning) ? { ...p.reasoning } : {};
  if (effort === '') {
    delete p.reasoningEffort;
    delete p.reasoning_effort;
    if (isJsonObject(p.reasoning)) {
      delete reasoning.effort;
      if (Object.keys(reasoning).length) p.reasoning = reasoning;
      else delete p.reasoning;
    }
  } else {
    p.reasoningEffort = effort;
    p.reasoning_effort = effort;
    p.reasoning = { ...reasoning, effort };
  }
  return writeParams(p);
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
