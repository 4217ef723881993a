import { describe, expect, it } from 'vitest';
import { DISMISSED_VERSION_KEY, readDismissedVersion, writeDismissedVersion } from './dismissedVersion';
import { deniedStore } from '../core/storeDoubles';

function memoryStore(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, v),
    removeItem: (k: string) => void data.delete(k),
  };
}

describe('dismissed version', () => {
  it('uses the key updater.dismissedVersion', () => {
    expect(DISMISSED_VERSION_KEY).toBe('updater.dismissedVersion');
  });

  it.each<[string, Record<string, string>, string | null]>([
    ['no entry', {}, null],
    ['an entry', { 'updater.dismissedVersion': '2.3.0' }, '2.3.0'],
    ['a blank entry', { 'updater.dismissedVersion': ' ' }, null],
  ])('reads %s', (_name, initial, want) => {
    expect(readDismissedVersion(memoryStore(initial))).toBe(want);
  });

  it('reads unreadable storage as no entry and survives a refused write', () => {
    expect(readDismissedVersion(deniedStore)).toBeNull();
    expect(readDismissedVersion(null)).toBeNull();
    expect(() => writeDismissedVersion('1.1.0', deniedStore)).not.toThrow();
  });

  it('stores a version and removes the entry for a blank one', () => {
    const store = memoryStore();
    writeDismissedVersion('1.1.0', store);
    expect(store.data.get(DISMISSED_VERSION_KEY)).toBe('1.1.0');
    writeDismissedVersion('   ', store);
    expect(store.data.has(DISMISSED_VERSION_KEY)).toBe(false);
  });
});
