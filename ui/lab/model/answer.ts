// Tolerant reading of the service's JSON answers.

export type JsonObject = Record<string, unknown>;

export function isObject(v: unknown): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

/** A text with something in it; anything else counts as missing. */
export function filled(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

export function textOrUndefined(v: unknown): string | undefined {
  return typeof v === 'string' ? v : undefined;
}

/** Copies only the members that have a value, so absent ones are left out of a request. */
export function withoutEmpty(members: JsonObject): JsonObject {
  const out: JsonObject = {};
  for (const [k, v] of Object.entries(members)) if (v !== undefined) out[k] = v;
  return out;
}

/** What a dialog sends: one operation and its input object. */
export interface LabRequest {
  operation: string;
  input: JsonObject;
}
