// Storage doubles for tests of anything kept in localStorage: one in memory, one that refuses everything.
type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export class MemoryStore implements KeyValueStore {
  map = new Map<string, string>();
  getItem(k: string) {
    return this.map.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.map.set(k, v);
  }
  removeItem(k: string) {
    this.map.delete(k);
  }
}

/** Storage the browser denies (private mode, quota): every call throws. */
export const deniedStore: KeyValueStore = {
  getItem: () => {
    throw new Error('denied');
  },
  setItem: () => {
    throw new Error('denied');
  },
  removeItem: () => {
    throw new Error('denied');
  },
};
