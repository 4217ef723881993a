import { describe, expect, it } from 'vitest';
import {
  addRow,
  addTooltip,
  describedCount,
  describedLine,
  generateLabel,
  removeRow,
  removeTooltip,
  variationsAnswer,
  variationsReady,
  variationsRequest,
  type Variant,
  type VariationRow,
} from './variations';

const row = (name: string, instruction: string): VariationRow => ({ name, instruction });

describe('described rows and the generate label', () => {
  it.each<[VariationRow[], number, string]>([
    [[row('', '')], 0, '✨ Generate variants'],
    [[row('sci', '  ')], 0, '✨ Generate variants'],
    [[row('sci', 'more scientific'), row('', 'x')], 1, '✨ Generate 1 variant'],
    [[row(' sci ', ' more scientific '), row('short', 'shorter and casual')], 2, '✨ Generate 2 variants'],
  ])('%j', (rows, count, label) => {
    expect(describedCount(rows)).toBe(count);
    expect(generateLabel(count)).toBe(label);
    expect(describedLine(rows)).toBe(`${count} of 5 variations described`);
  });

  it.each<[string, VariationRow[], boolean, boolean]>([
    ['P', [row('a', 'b')], false, true],
    ['  ', [row('a', 'b')], false, false],
    ['P', [row('a', '')], false, false],
    ['P', [row('a', 'b')], true, false],
  ])('ready(%j, %j, busy %s) = %s', (text, rows, busy, want) => {
    expect(variationsReady(text, rows, busy)).toBe(want);
  });
});

describe('rows', () => {
  it('stops at five rows after six attempts and keeps at least one', () => {
    let rows = [row('', '')];
    for (let i = 0; i < 6; i++) rows = addRow(rows);
    expect(rows.length).toBe(5);
    expect(addTooltip(rows)).toBe('Max 5 variations per generation');
    expect(addTooltip(rows.slice(1))).toBe('Add another variation');
    const one = [row('only', 'x')];
    expect(removeRow(one, 0)).toEqual(one);
    expect(removeTooltip(one)).toBe('At least one variation is required');
    expect(removeTooltip([row('a', ''), row('b', '')])).toBe('Remove this variation');
    expect(removeRow([row('a', ''), row('b', ''), row('c', '')], 1)).toEqual([row('a', ''), row('c', '')]);
  });
});

describe('variationsRequest', () => {
  it.each<[string, string[], object]>([
    [
      'described rows trimmed, the first key trimmed',
      ['  p1::m1 ', 'p2::m2'],
      {
        currentPrompt: 'Base',
        variations: [{ name: 'sci', instruction: 'more scientific' }],
        currentModel: 'p1::m1',
      },
    ],
    ['no model', [], { currentPrompt: 'Base', variations: [{ name: 'sci', instruction: 'more scientific' }] }],
    ['a blank key', ['   '], { currentPrompt: 'Base', variations: [{ name: 'sci', instruction: 'more scientific' }] }],
  ])('%s', (_name, keys, input) => {
    const rows = [row(' sci ', ' more scientific '), row('named only', ' '), row('', 'instruction only')];
    expect(variationsRequest('Base', rows, keys)).toEqual({ operation: 'vary', input });
  });
});

describe('variationsAnswer', () => {
  it.each<[string, Record<string, unknown>, Variant[]]>([
    [
      'variants, entries without name or prompt dropped',
      {
        variants: [
          { name: 'a', prompt: 'A', rationale: 'r' },
          { name: 'b' },
          { prompt: 'C' },
          { name: 'd', prompt: 'D', rationale: 1 },
        ],
      },
      [
        { name: 'a', prompt: 'A', rationale: 'r' },
        { name: 'd', prompt: 'D' },
      ],
    ],
    [
      'perModelPrompts names come from modelCode',
      {
        perModelPrompts: [
          { modelCode: 'x::1', prompt: 'P' },
          { name: 'ignored', prompt: 'Q' },
        ],
      },
      [{ name: 'x::1', prompt: 'P' }],
    ],
    ['variants wins over perModelPrompts', { variants: [], perModelPrompts: [{ modelCode: 'm', prompt: 'P' }] }, []],
    ['neither list', { variants: { a: 1 } }, []],
  ])('%s', (_name, result, want) => {
    expect(variationsAnswer(result)).toEqual(want);
  });
});
