// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Reply = { ok: boolean; value?: unknown; error?: string };

async function freshBridge() {
  vi.resetModules();
  return import('./bridge');
}

describe('bridge over the devserver', () => {
  const calls: Array<{ url: string; init: RequestInit }> = [];
  let reply: Reply = { ok: true, value: null };

  beforeEach(() => {
    calls.length = 0;
    reply = { ok: true, value: null };
    sessionStorage.clear();
    window.history.replaceState(null, '', '/?token=abc');
    vi.stubGlobal('EventSource', class {});
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return { json: async () => reply } as Response;
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('sends the command with the token and answers its value', async () => {
    reply = { ok: true, value: [{ id: 'p1' }] };
    const { invoke } = await freshBridge();
    await expect(invoke('providers_list')).resolves.toEqual([{ id: 'p1' }]);
    expect(calls[0].url).toBe('/__bridge/invoke');
    expect(JSON.parse(String(calls[0].init.body))).toEqual({ cmd: 'providers_list', args: {} });
    expect((calls[0].init.headers as Record<string, string>).Authorization).toBe('Bearer abc');
    expect(sessionStorage.getItem('lumora-devserver-token')).toBe('abc');
  });

  it('rejects with the message string unchanged', async () => {
    reply = { ok: false, error: 'Provider not found' };
    const { invoke } = await freshBridge();
    await expect(invoke('provider_list_models', { providerId: 'x' })).rejects.toBe('Provider not found');
  });

  it('sends byte arrays as the arrays of numbers the commands take', async () => {
    const { invoke } = await freshBridge();
    await invoke('write_bytes_to_downloads', { relativePath: 'a/b.bin', bytes: new Uint8Array([0, 7, 255]) });
    expect(JSON.parse(String(calls[0].init.body))).toEqual({
      cmd: 'write_bytes_to_downloads',
      args: { relativePath: 'a/b.bin', bytes: [0, 7, 255] },
    });
  });

  it('keeps the token for a reload without it', async () => {
    const first = await freshBridge();
    await first.invoke('providers_list');
    window.history.replaceState(null, '', '/');
    const second = await freshBridge();
    await second.invoke('providers_list');
    expect((calls[1].init.headers as Record<string, string>).Authorization).toBe('Bearer abc');
  });
});

describe('bridge inside the desktop shell', () => {
  afterEach(() => {
    delete window.webkit;
  });

  it('posts to the script message handler and delivers shell events', async () => {
    const postMessage = vi.fn(async (m: { cmd: string }) => {
      if (m.cmd === 'bad') throw new Error('Unknown command');
      return 'ok';
    });
    window.webkit = { messageHandlers: { lumora: { postMessage } } };
    const { invoke, listen } = await freshBridge();
    await expect(invoke('plugin:app|version')).resolves.toBe('ok');
    await expect(invoke('bad' as 'plugin:app|version')).rejects.toBe('Unknown command');
    const seen: unknown[] = [];
    const off = await listen('app:open-settings', (p) => seen.push(p));
    window.dispatchEvent(new CustomEvent('lumora:event', { detail: { event: 'app:open-settings', payload: 1 } }));
    window.dispatchEvent(new CustomEvent('lumora:event', { detail: '{"event":"app:open-settings","payload":2}' }));
    off();
    window.dispatchEvent(new CustomEvent('lumora:event', { detail: { event: 'app:open-settings', payload: 3 } }));
    expect(seen).toEqual([1, 2]);
  });
});
