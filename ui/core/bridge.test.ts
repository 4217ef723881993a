// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Reply = { ok?: boolean; value?: unknown; error?: string; ticket?: number };

async function freshBridge() {
  vi.resetModules();
  return import('./bridge');
}

describe('bridge over the devserver', () => {
  const calls: Array<{ url: string; init: RequestInit }> = [];
  let reply: Reply | Uint8Array = { ok: true, value: null };
  const sources: Array<{ url: string; listeners: Map<string, (e: { data: string }) => void> }> = [];

  beforeEach(() => {
    calls.length = 0;
    sources.length = 0;
    reply = { ok: true, value: null };
    sessionStorage.clear();
    window.history.replaceState(null, '', '/?token=abc');
    vi.stubGlobal(
      'EventSource',
      class {
        listeners = new Map<string, (e: { data: string }) => void>();
        constructor(url: string) {
          sources.push({ url, listeners: this.listeners });
        }
        addEventListener(name: string, f: (e: { data: string }) => void) {
          this.listeners.set(name, f);
        }
      },
    );
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      const r = reply;
      if (r instanceof Uint8Array)
        return new Response(r as Uint8Array<ArrayBuffer>, { headers: { 'Content-Type': 'application/octet-stream' } });
      return new Response(JSON.stringify(r), { headers: { 'Content-Type': 'application/json' } });
    });
  });
  const answer = (data: unknown) => sources[0].listeners.get('answer')?.({ data: JSON.stringify(data) });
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

  it('sends byte arrays as binary after the envelope and hands bytes back as Uint8Array', async () => {
    const { invoke } = await freshBridge();
    reply = new Uint8Array([9, 8, 7]);
    const back = await invoke('write_bytes_to_downloads', {
      relativePath: 'a/b.bin',
      bytes: new Uint8Array([0, 7, 255]),
    });
    const init = calls[0].init;
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/x-lumora-call');
    const body = new Uint8Array(await (init.body as Blob).arrayBuffer());
    const cut = body.indexOf(10);
    expect(JSON.parse(new TextDecoder().decode(body.subarray(0, cut)))).toEqual({
      cmd: 'write_bytes_to_downloads',
      args: { relativePath: 'a/b.bin', bytes: { __lumoraBytes: [0, 3] } },
    });
    expect(Array.from(body.subarray(cut + 1))).toEqual([0, 7, 255]);
    expect(back).toEqual(new Uint8Array([9, 8, 7]));
  });

  it("waits for a ticket's answer on the event stream, whichever arrives first", async () => {
    const { invoke } = await freshBridge();
    reply = { ticket: 1 };
    const first = invoke('chat_completion_invoke', {} as never);
    expect(sources[0].url).toMatch(/^\/__bridge\/events\?token=abc&client=[\w-]+$/);
    const client = sources[0].url.split('client=')[1];
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    expect((calls[0].init.headers as Record<string, string>)['X-Lumora-Client']).toBe(client);
    await new Promise((r) => setTimeout(r, 0));
    answer({ ticket: 1, ok: true, value: { text: 'one' } });
    await expect(first).resolves.toEqual({ text: 'one' });

    // The answer may come over the stream before the POST returns its ticket.
    answer({ ticket: 2, ok: false, error: 'HTTP 500' });
    answer({ ticket: 3, ok: true, value: { __lumoraBytes: [1, 2] } });
    reply = { ticket: 2 };
    await expect(invoke('chat_completion_invoke', {} as never)).rejects.toBe('HTTP 500');
    reply = { ticket: 3 };
    await expect(invoke('read_file_bytes', { path: '/x' })).resolves.toEqual(new Uint8Array([1, 2]));
  });

  it('keeps at most OPEN_REQUESTS requests open, sends the rest in order, and drops a cancelled queued call', async () => {
    const { invoke, OPEN_REQUESTS } = await freshBridge();
    const held: Array<() => void> = [];
    const sent: string[] = [];
    vi.stubGlobal('fetch', (_url: string, init: RequestInit) => {
      const { cmd, args } = JSON.parse(String(init.body)) as { cmd: string; args: { taskId: string } };
      sent.push(cmd === 'chat_completion_cancel' ? `cancel ${args.taskId}` : args.taskId);
      const answer = new Response(JSON.stringify({ ok: true, value: args.taskId }), {
        headers: { 'Content-Type': 'application/json' },
      });
      if (cmd === 'chat_completion_cancel') return Promise.resolve(answer);
      return new Promise<Response>((resolve) => held.push(() => resolve(answer)));
    });
    const total = OPEN_REQUESTS + 10;
    const results = Array.from({ length: total }, (_, i) =>
      invoke('chat_completion_invoke', { input: {}, taskId: `t${i}` } as never).catch((e: unknown) => `failed ${e}`),
    );
    await vi.waitFor(() => expect(sent).toHaveLength(OPEN_REQUESTS));
    await new Promise((r) => setTimeout(r, 0));
    expect(sent).toHaveLength(OPEN_REQUESTS);

    // The cancel of a call in flight goes out at once; a queued one is never sent.
    await invoke('chat_completion_cancel', { taskId: 't0' });
    await invoke('chat_completion_cancel', { taskId: `t${OPEN_REQUESTS + 1}` });
    expect(sent.slice(OPEN_REQUESTS)).toEqual(['cancel t0']);

    while (held.length) {
      held.shift()!();
      await new Promise((r) => setTimeout(r, 0));
    }
    const expected = Array.from({ length: total }, (_, i) => `t${i}`).filter((t) => t !== `t${OPEN_REQUESTS + 1}`);
    expect(sent.filter((s) => !s.startsWith('cancel'))).toEqual(expected);
    const settled = await Promise.all(results);
    expect(settled[OPEN_REQUESTS + 1]).toBe('failed Stopped');
    expect(settled.filter((v) => typeof v === 'string' && !v.startsWith('failed'))).toHaveLength(total - 1);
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
