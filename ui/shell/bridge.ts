import type { ArgsOf, CommandName, ResultOf } from './commands';

interface BridgeEvent {
  event: string;
  payload: unknown;
}

interface Transport {
  invoke(cmd: string, args: unknown): Promise<unknown>;
  /** Starts delivering events to the sink; called once. */
  connect(sink: (e: BridgeEvent) => void): void;
}

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { lumora?: WebkitHandler } };
  }
}

const TOKEN_KEY = 'lumora-devserver-token';

function message(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function webkitTransport(handler: WebkitHandler): Transport {
  return {
    invoke: (cmd, args) =>
      handler.postMessage({ cmd, args }).catch((e: unknown) => {
        throw message(e);
      }),
    connect(sink) {
      // The shell may hand the detail over as JSON text when it dispatches from another script world.
      window.addEventListener('lumora:event', (e) => {
        const detail = (e as CustomEvent<BridgeEvent | string>).detail;
        try {
          sink(typeof detail === 'string' ? (JSON.parse(detail) as BridgeEvent) : detail);
        } catch {
          // A malformed event is dropped.
        }
      });
    },
  };
}

/** The devserver hands the token over in the address once; reloads find it in the session. */
function devserverToken(): string {
  const fromUrl = new URLSearchParams(window.location.search).get('token');
  try {
    if (fromUrl) sessionStorage.setItem(TOKEN_KEY, fromUrl);
    return fromUrl ?? sessionStorage.getItem(TOKEN_KEY) ?? '';
  } catch {
    return fromUrl ?? '';
  }
}

/**
 * Byte arrays cross HTTP as the command contract's arrays of numbers. Converted up front:
 * a JSON.stringify replacer would be called once per byte.
 */
export function plainBytes(v: unknown): unknown {
  if (v instanceof Uint8Array) return Array.from(v);
  if (Array.isArray(v)) return v.map(plainBytes);
  if (typeof v === 'object' && v !== null) {
    const out: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v)) out[k] = plainBytes(x);
    return out;
  }
  return v;
}

function httpTransport(): Transport {
  const token = devserverToken();
  return {
    async invoke(cmd, args) {
      let reply: { ok: boolean; value?: unknown; error?: unknown };
      try {
        const res = await fetch('/__bridge/invoke', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
          body: JSON.stringify({ cmd, args: plainBytes(args) }),
        });
        reply = (await res.json()) as typeof reply;
      } catch (e) {
        throw message(e);
      }
      if (!reply.ok) throw message(reply.error ?? 'Bridge error');
      return reply.value ?? null;
    },
    connect(sink) {
      const source = new EventSource(`/__bridge/events?token=${encodeURIComponent(token)}`);
      source.onmessage = (e) => {
        try {
          sink(JSON.parse(e.data as string) as BridgeEvent);
        } catch {
          // A malformed event is dropped; the stream goes on.
        }
      };
    },
  };
}

let transport: Transport | undefined;
const listeners = new Map<string, Set<(payload: unknown) => void>>();

function current(): Transport {
  if (!transport) {
    const handler = window.webkit?.messageHandlers?.lumora;
    transport = handler ? webkitTransport(handler) : httpTransport();
    transport.connect((e) => listeners.get(e.event)?.forEach((h) => h(e.payload)));
  }
  return transport;
}

/** True inside the desktop shell's webview; false on the devserver. */
export function isDesktopShell(): boolean {
  return !!window.webkit?.messageHandlers?.lumora;
}

/** Rejects with the command's message string. */
export function invoke<C extends CommandName>(cmd: C, args?: ArgsOf<C>): Promise<ResultOf<C>> {
  return current().invoke(cmd, args ?? {}) as Promise<ResultOf<C>>;
}

/** Resolves to the function that removes the subscription. */
export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  current();
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return Promise.resolve(() => set.delete(handler));
}

export function errorText(e: unknown): string {
  return message(e);
}
