import { describe, expect, it } from 'vitest';
import type { Json } from '../lib/types';
import { jsonEqual, schemaErrors } from './jsonSchema';

const person: Json = {
  type: 'object',
  properties: {
    name: { type: 'string', minLength: 1, maxLength: 5 },
    age: { type: 'integer', minimum: 0, maximum: 150 },
    role: { enum: ['admin', 'user'] },
    tags: { type: 'array', items: { type: 'string', pattern: '^[a-z]+$' }, minItems: 1, maxItems: 2 },
    kind: { const: { v: 1 } },
  },
  required: ['name', 'age'],
  additionalProperties: false,
};

describe('schema checks', () => {
  it.each<[string, Json, Json, string[]]>([
    ['a valid object', person, { name: 'Ann', age: 3, role: 'user', tags: ['x'], kind: { v: 1 } }, []],
    ['a missing required member', person, { name: 'Ann' }, ['$: missing required "age"']],
    ['a member not listed', person, { name: 'A', age: 1, x: 1 }, ['$: unexpected member "x"']],
    ['a wrong member type', person, { name: 7, age: 1 }, ['$.name: expected string, got integer']],
    ['an integer with a fraction', person, { name: 'A', age: 1.5 }, ['$.age: expected integer, got number']],
    ['a number below the minimum', person, { name: 'A', age: -1 }, ['$.age: expected at least 0, got -1']],
    ['a number above the maximum', person, { name: 'A', age: 151 }, ['$.age: expected at most 150, got 151']],
    ['a string too short', person, { name: '', age: 1 }, ['$.name: expected at least 1 characters']],
    // Five code points, ten UTF-16 units.
    ['length in code points', person, { name: '😀😀😀😀😀', age: 1 }, []],
    ['a string too long', person, { name: 'abcdef', age: 1 }, ['$.name: expected at most 5 characters']],
    [
      'a value not in the enum',
      person,
      { name: 'A', age: 1, role: 'root' },
      ['$.role: expected one of "admin", "user"'],
    ],
    ['a const of another shape', person, { name: 'A', age: 1, kind: { v: 2 } }, ['$.kind: expected {"v":1}']],
    ['too few items', person, { name: 'A', age: 1, tags: [] }, ['$.tags: expected at least 1 items']],
    ['too many items', person, { name: 'A', age: 1, tags: ['a', 'b', 'c'] }, ['$.tags: expected at most 2 items']],
    [
      'an item off the pattern',
      person,
      { name: 'A', age: 1, tags: ['ok', 'No'] },
      ['$.tags[1]: does not match ^[a-z]+$'],
    ],
    ['the wrong root type', person, [1], ['$: expected object, got array']],
    ['a type list', { type: ['string', 'null'] }, null, []],
    ['a type list refused', { type: ['string', 'null'] }, 3, ['$: expected string or null, got integer']],
    ['number takes integers', { type: 'number' }, 4, []],
    [
      'schema for other members',
      { additionalProperties: { type: 'number' } },
      { 'a b': 'x' },
      ['$["a b"]: expected number, got string'],
    ],
    ['false allows nothing', { properties: { a: false } }, { a: 1 }, ['$.a: not allowed']],
    ['unknown keywords are ignored', { format: 'email', type: 'string' }, 'x', []],
    ['an invalid pattern says so', { pattern: '(' }, 'x', ['$: invalid pattern (']],
  ])('%s', (_, schema, value, errors) => {
    expect(schemaErrors(value, schema)).toEqual(errors);
  });

  it('reports several problems, up to a limit', () => {
    const value = { tags: [1, 2, 3, 4, 5, 6, 7] };
    const all = schemaErrors(value, person, 100);
    expect(all.slice(0, 3)).toEqual([
      '$: missing required "name"',
      '$: missing required "age"',
      '$.tags: expected at most 2 items',
    ]);
    expect(all).toHaveLength(10);
    expect(schemaErrors(value, person)).toHaveLength(5);
  });

  it('compares JSON values deeply, without regard to member order', () => {
    expect(jsonEqual({ a: [1, { b: null }], c: 'x' }, { c: 'x', a: [1, { b: null }] })).toBe(true);
    expect(jsonEqual({ a: 1 }, { a: 1, b: undefined as unknown as Json })).toBe(false);
    expect(jsonEqual([1, 2], [2, 1])).toBe(false);
    expect(jsonEqual(1, '1')).toBe(false);
  });
});
