import { describe, expect, it } from 'vitest';
import {
  addVariant,
  addWouldDuplicate,
  appendVariants,
  deleteVariant,
  newVariantId,
  renameVariant,
  restoreVariants,
  snapshot,
  switchVariant,
  type VariantState,
} from './variants';

const three: VariantState = {
  variants: [
    { id: 'v1', label: 'v1', text: 'one' },
    { id: 'v3', label: 'third', text: 'three' },
    { id: 'v2', label: 'v2', text: 'two (stale)' },
  ],
  activeId: 'v2',
  editor: 'two',
};

describe('variants', () => {
  it('takes the editor text into the snapshot', () => {
    expect(snapshot(three).map((v) => v.text)).toEqual(['one', 'three', 'two']);
  });

  it('numbers new ids by the smallest free number', () => {
    expect(newVariantId(three.variants)).toBe('v4');
    expect(newVariantId([{ id: 'v2', label: '', text: '' }])).toBe('v1');
    const all = Array.from({ length: 9999 }, (_, i) => ({ id: `v${i + 1}`, label: '', text: '' }));
    expect(newVariantId(all, () => 123)).toBe('v123');
  });

  it('duplicates or adds blank', () => {
    const dup = addVariant(three, false);
    expect(dup.activeId).toBe('v4');
    expect(dup.variants.at(-1)).toEqual({ id: 'v4', label: 'v4', text: 'two' });
    expect(dup.variants[2].text).toBe('two');
    expect(addVariant(three, true).editor).toBe('');
  });

  it('appends one variant per text and leaves the active one and the editor alone', () => {
    const s = appendVariants(three, [{ label: ' shorter ', text: 'S' }, { text: 'T' }, { label: '  ', text: 'U' }]);
    expect(s.activeId).toBe('v2');
    expect(s.editor).toBe('two');
    expect(s.variants).toEqual([
      { id: 'v1', label: 'v1', text: 'one' },
      { id: 'v3', label: 'third', text: 'three' },
      { id: 'v2', label: 'v2', text: 'two' },
      { id: 'v4', label: 'shorter', text: 'S' },
      { id: 'v5', label: 'v5', text: 'T' },
      { id: 'v6', label: 'v6', text: 'U' },
    ]);
    expect(appendVariants(three, []).variants).toHaveLength(3);
  });

  it('decides duplicate by the list entry, not the editor', () => {
    expect(addWouldDuplicate({ ...three, variants: [{ id: 'v2', label: 'v2', text: ' ' }] })).toBe(false);
    expect(addWouldDuplicate(three)).toBe(true);
  });

  it('switches with the snapshot', () => {
    const s = switchVariant(three, 'v1');
    expect(s.editor).toBe('one');
    expect(s.variants[2].text).toBe('two');
    expect(switchVariant(three, 'v2')).toBe(three);
  });

  it('deletes the active variant and activates the first', () => {
    const s = deleteVariant(three, 'v2');
    expect(s.variants.map((v) => v.id)).toEqual(['v1', 'v3']);
    expect([s.activeId, s.editor]).toEqual(['v1', 'one']);
    const single = { variants: [three.variants[0]], activeId: 'v1', editor: 'x' };
    expect(deleteVariant(single, 'v1')).toBe(single);
  });

  it('renames with trimming and ignores blank labels', () => {
    expect(renameVariant(three, 'v1', '  intro ').variants[0].label).toBe('intro');
    expect(renameVariant(three, 'v1', '   ')).toBe(three);
  });

  it('restores only well-formed entries', () => {
    expect(restoreVariants([{ id: 'v1', label: 'a' }, 5], 'v1')).toBeUndefined();
    expect(restoreVariants([{ id: 'v7', label: 'a', text: 't' }], 'zz')).toEqual({
      variants: [{ id: 'v7', label: 'a', text: 't' }],
      activeId: 'v7',
      editor: 't',
    });
  });
});
