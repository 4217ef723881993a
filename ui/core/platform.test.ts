// @vitest-environment jsdom
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FRONTEND_VERSION } from './platform';

describe('version', () => {
  it('is the one written in the repository VERSION file', () => {
    const file = readFileSync(join(process.cwd(), '../VERSION'), 'utf8');
    expect(file).toMatch(/^\d+\.\d+\.\d+\n$/);
    expect(FRONTEND_VERSION).toBe(file.trim());
  });
});

describe('opening addresses from replies', () => {
  afterEach(() => {
    delete window.webkit;
  });

  it('hands only http and https addresses to the opener', async () => {
    const postMessage = vi.fn(async (message: unknown) => message && null);
    window.webkit = { messageHandlers: { lumora: { postMessage } } };
    vi.resetModules();
    const { openExternal } = await import('./platform');
    for (const url of [
      'https://a.test/x.png',
      'HTTP://b.test',
      'javascript:alert(1)',
      'file:///etc/passwd',
      'data:text/html,x',
    ])
      openExternal(url);
    expect(postMessage.mock.calls.map(([m]) => (m as { args: { url: string } }).args.url)).toEqual([
      'https://a.test/x.png',
      'HTTP://b.test',
    ]);
  });
});
