import { afterEach, describe, expect, it } from 'vitest';
import { recordUpdateInstalled, setUpdateInstalledRecorder } from './usageSeam';

describe('update_installed seam', () => {
  afterEach(() => setUpdateInstalledRecorder(() => {}));

  it('hands both versions to the recorder and swallows its faults', () => {
    const seen: string[][] = [];
    setUpdateInstalledRecorder((from, to) => seen.push([from, to]));
    recordUpdateInstalled('1.0.6', '1.1.0');
    expect(seen).toEqual([['1.0.6', '1.1.0']]);
    setUpdateInstalledRecorder(() => {
      throw new Error('queue full');
    });
    expect(() => recordUpdateInstalled('1.0.6', '1.1.0')).not.toThrow();
  });
});
