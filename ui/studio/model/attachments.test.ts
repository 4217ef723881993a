import { describe, expect, it } from 'vitest';
import type { LocalFile } from '../../lib/types';
import { loadAttachments, MISSING_ATTACHMENTS } from './attachments';

const file = (name: string): LocalFile => ({ name, type: 'image/png', bytes: new Uint8Array() });
const read = async (p: string | string[]) => {
  const list = Array.isArray(p) ? p : [p];
  if (list.some((x) => x.includes('gone'))) throw 'No such file';
  return Array.isArray(p) ? list.map(file) : file(p);
};

describe('saved attachments', () => {
  it('reads lists whole or not at all and counts failed fields', async () => {
    const out = await loadAttachments({ image: '/a.png', images: ['/b.png', '/gone.png'], file: '/gone.bin' }, read);
    expect(out.failed).toBe(2);
    expect(out.files).toEqual({ image: file('/a.png') });
    expect(MISSING_ATTACHMENTS(out.failed)).toBe('2 file path(s) missing or unreadable. Re-pick files if needed.');
  });
});
