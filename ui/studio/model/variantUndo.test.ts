import { describe, expect, it } from 'vitest';
import { reinsertVariant, removedVariant, restoredId, restoreVariantText } from './variantUndo';
import { addVariant, deleteVariant, snapshot, type VariantState } from '../../run/variants';

const three: VariantState = {
  variants: [
    { id: 'v1', label: 'v1', text: 'one' },
    { id: 'v3', label: 'third', text: 'three' },
    { id: 'v2', label: 'v2', text: 'two (stale)' },
  ],
  activeId: 'v2',
  editor: 'two',
};

describe('undoing a variant delete', () => {
  it.each(['v1', 'v3', 'v2'])('puts %s back where it was, active again if it was', (id) => {
    const removed = removedVariant(three, id)!;
    const after = deleteVariant(three, id);
    const back = reinsertVariant(after, removed, restoredId(after, id));
    expect(snapshot(back)).toEqual(snapshot(three));
    expect(back.activeId).toBe('v2');
    expect(back.editor).toBe('two');
  });

  it('keeps the live editor text of the deleted active variant', () => {
    expect(removedVariant(three, 'v2')).toEqual({
      variant: { id: 'v2', label: 'v2', text: 'two' },
      index: 2,
      wasActive: true,
    });
  });

  it('refuses what the delete itself refuses', () => {
    const single: VariantState = { variants: [{ id: 'v1', label: 'v1', text: 'x' }], activeId: 'v1', editor: 'x' };
    expect(removedVariant(single, 'v1')).toBeUndefined();
    expect(removedVariant(three, 'v9')).toBeUndefined();
  });

  it('takes a new id when a newer variant holds the old one, and keeps the newer one', () => {
    const removed = removedVariant(three, 'v3')!;
    const readded = addVariant(deleteVariant(three, 'v3'), true);
    expect(readded.activeId).toBe('v3');
    const id = restoredId(readded, 'v3');
    expect(id).toBe('v4');
    const back = reinsertVariant(readded, removed, id);
    expect(back.variants.map((v) => [v.id, v.label, v.text])).toEqual([
      ['v1', 'v1', 'one'],
      ['v4', 'third', 'three'],
      ['v2', 'v2', 'two'],
      ['v3', 'v3', ''],
    ]);
    expect(back.activeId).toBe('v3');
  });

  it('puts it last when the list has become shorter', () => {
    const removed = removedVariant(three, 'v2')!;
    const shorter = deleteVariant(deleteVariant(three, 'v2'), 'v3');
    expect(reinsertVariant(shorter, removed, 'v2').variants.map((v) => v.id)).toEqual(['v1', 'v2']);
  });
});

describe('undoing an applied text', () => {
  it.each([
    ['the active variant, through the editor', 'v2', 'before', ['one', 'three', 'before']],
    ['a variant switched away from since', 'v1', 'before', ['before', 'three', 'two']],
    ['a variant deleted since: nothing', 'v9', 'before', ['one', 'three', 'two']],
  ])('gives back the text of %s', (_, id, text, texts) => {
    expect(snapshot(restoreVariantText(three, id, text)).map((v) => v.text)).toEqual(texts);
  });
});
