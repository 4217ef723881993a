import { isJsonObject, type Json, type JsonObject } from '../lib/types';

/**
 * A small JSON Schema checker for the keywords answers are usually graded by. Schema validators
 * that compile to code (`new Function`) cannot run under the page's content-security policy.
 * Unknown keywords are ignored, as the standard asks.
 */
export function schemaErrors(value: Json, schema: Json, limit = 5): string[] {
  const errors: string[] = [];
  check(value, schema, '$', errors, limit);
  return errors;
}

function typeOf(v: Json): string {
  if (v === null) return 'null';
  if (Array.isArray(v)) return 'array';
  if (typeof v === 'number') return Number.isInteger(v) ? 'integer' : 'number';
  return typeof v;
}

function hasType(v: Json, type: string): boolean {
  const actual = typeOf(v);
  return actual === type || (type === 'number' && actual === 'integer');
}

/** Deep equality of JSON values; member order does not count. */
export function jsonEqual(a: Json, b: Json): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((x, i) => jsonEqual(x, b[i]));
  }
  if (isJsonObject(a) && isJsonObject(b)) {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => Object.hasOwn(b, k) && jsonEqual(a[k], b[k]));
  }
  return false;
}

const num = (s: JsonObject, k: string): number | undefined => (typeof s[k] === 'number' ? s[k] : undefined);
const show = (v: Json) => JSON.stringify(v);
/** Lengths count code points, as JSON Schema does, not UTF-16 units. */
const codePoints = (s: string) => [...s].length;

function check(v: Json, schema: Json, at: string, errors: string[], limit: number): void {
  if (errors.length >= limit) return;
  if (schema === false) {
    errors.push(`${at}: not allowed`);
    return;
  }
  if (!isJsonObject(schema)) return;
  const err = (message: string) => {
    if (errors.length < limit) errors.push(`${at}: ${message}`);
  };

  const type = schema.type;
  if (typeof type === 'string' || Array.isArray(type)) {
    const types = (Array.isArray(type) ? type : [type]).filter((t): t is string => typeof t === 'string');
    if (!types.some((t) => hasType(v, t))) return err(`expected ${types.join(' or ')}, got ${typeOf(v)}`);
  }
  if (Array.isArray(schema.enum) && !schema.enum.some((e) => jsonEqual(e, v))) {
    err(`expected one of ${schema.enum.map(show).join(', ')}`);
  }
  if (Object.hasOwn(schema, 'const') && !jsonEqual(schema.const, v)) err(`expected ${show(schema.const)}`);

  if (typeof v === 'number') {
    const min = num(schema, 'minimum');
    const max = num(schema, 'maximum');
    if (min !== undefined && v < min) err(`expected at least ${min}, got ${v}`);
    if (max !== undefined && v > max) err(`expected at most ${max}, got ${v}`);
  }
  if (typeof v === 'string') {
    const min = num(schema, 'minLength');
    const max = num(schema, 'maxLength');
    if (min !== undefined && codePoints(v) < min) err(`expected at least ${min} characters`);
    if (max !== undefined && codePoints(v) > max) err(`expected at most ${max} characters`);
    if (typeof schema.pattern === 'string') {
      let re: RegExp | undefined;
      try {
        re = new RegExp(schema.pattern, 'u');
      } catch {
        err(`invalid pattern ${schema.pattern}`);
      }
      if (re && !re.test(v)) err(`does not match ${schema.pattern}`);
    }
  }
  if (Array.isArray(v)) {
    const min = num(schema, 'minItems');
    const max = num(schema, 'maxItems');
    if (min !== undefined && v.length < min) err(`expected at least ${min} items`);
    if (max !== undefined && v.length > max) err(`expected at most ${max} items`);
    if (schema.items !== undefined) v.forEach((item, i) => check(item, schema.items!, `${at}[${i}]`, errors, limit));
  }
  if (isJsonObject(v)) {
    const props = isJsonObject(schema.properties) ? schema.properties : {};
    if (Array.isArray(schema.required)) {
      for (const name of schema.required) {
        if (typeof name === 'string' && !Object.hasOwn(v, name)) err(`missing required "${name}"`);
      }
    }
    for (const [name, member] of Object.entries(v)) {
      const path = /^[A-Za-z_$][\w$]*$/.test(name) ? `${at}.${name}` : `${at}[${show(name)}]`;
      if (Object.hasOwn(props, name)) check(member, props[name], path, errors, limit);
      else if (schema.additionalProperties === false) err(`unexpected member "${name}"`);
      else if (isJsonObject(schema.additionalProperties)) {
        check(member, schema.additionalProperties, path, errors, limit);
      }
    }
  }
}
