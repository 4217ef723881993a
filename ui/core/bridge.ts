import { callGate } from '../lib/callGate';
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

const MARK = '__lumoraBytes';
const FRAMED = 'application/x-lumora-call';

interface Reply {
  ok?: boolean;
  value?: unknown;
  error?: unknown;
  ticket?: number;
}

/** Byte results arrive as a marker holding their numbers; the page sees a Uint8Array. */
function fromWire(value: unknown): unknown {
  if (value !== null && typeof value === 'object' && Array.isArray((value as Record<string, unknown>)[MARK]))
    return new Uint8Array((value as Record<string, number[]>)[MARK]);
  return value;
}

/**
 * Uint8Array arguments travel as binary after the envelope's JSON text and one line break; the
 * envelope names each by offset and length.
 */
export function callBody(cmd: string, args: unknown): { body: BodyInit; type: string } {
  if (args !== null && typeof args === 'object' && !Array.isArray(args)) {
    const parts: BlobPart[] = [];
    let offset = 0;
    let out: Record<string, unknown> | undefined;
    for (const [key, v] of Object.entries(args)) {
      if (!(v instanceof Uint8Array)) continue;
      out ??= { ...(args as Record<string, unknown>) };
      out[key] = { [MARK]: [offset, v.length] };
      parts.push(v as Uint8Array<ArrayBuffer>);
      offset += v.length;
    }
    if (out) return { body: new Blob([JSON.stringify({ cmd, args: out }) + '\n', ...parts]), type: FRAMED };
  }
  return { body: JSON.stringify({ cmd, args }), type: 'application/json' };
}

function newClientId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
}

/**
 * Requests the page keeps open at once. Chromium refuses requests beyond a few thousand open ones
 * (net::ERR_INSUFFICIENT_RESOURCES), and a ticket comes back quickly, so a small number keeps a
 * 10,000-cell run flowing.
 */
export const OPEN_REQUESTS = 32;

function taskIdOf(args: unknown): string | undefined {
  const id = args !== null && typeof args === 'object' ? (args as Record<string, unknown>).taskId : undefined;
  return typeof id === 'string' ? id : undefined;
}

/**
 * Calls that answer later (network commands) answer over the event stream under a ticket, so a
 * run's calls do not wait for the browser's few connections per host.
 */
function httpTransport(): Transport {
  const token = devserverToken();
  const client = newClientId();
  const gate = callGate(OPEN_REQUESTS);
  const waiting = new Map<number, { resolve: (v: unknown) => void; reject: (e: string) => void }>();
  const early = new Map<number, Reply>();
  const settle = (reply: Reply, resolve: (v: unknown) => void, reject: (e: string) => void) => {
    if (reply.ok) resolve(fromWire(reply.value ?? null));
    else reject(message(reply.error ?? 'Bridge error'));
  };
  const onAnswer = (reply: Reply) => {
    if (typeof reply.ticket !== 'number') return;
    const w = waiting.get(reply.ticket);
    if (!w) return void early.set(reply.ticket, reply);
    waiting.delete(reply.ticket);
    settle(reply, w.resolve, w.reject);
  };
  return {
    async invoke(cmd, args) {
      // A cancel never queues behind the calls it ends; a call still queued ends without being sent.
      const cancelling = cmd === 'chat_completion_cancel';
      if (cancelling) {
        const taskId = taskIdOf(args);
        if (taskId !== undefined && gate.drop(taskId, 'Stopped')) return null;
      }
      const release = cancelling ? () => {} : await gate.enter(taskIdOf(args));
      let reply: Reply;
      try {
        const { body, type } = callBody(cmd, args);
        const res = await fetch('/__bridge/invoke', {
          method: 'POST',
          headers: { 'Content-Type': type, Authorization: `Bearer ${token}`, 'X-Lumora-Client': client },
          body,
        });
        if (res.headers?.get('Content-Type')?.startsWith('application/octet-stream'))
          return new Uint8Array(await res.arrayBuffer());
        reply = (await res.json()) as Reply;
      } catch (e) {
        throw message(e);
      } finally {
        release();
      }
      const ticket = reply.ticket;
      if (reply.ok === undefined && typeof ticket === 'number') {
        return new Promise((resolve, reject) => {
          const answered = early.get(ticket);
          if (answered) {
            early.delete(ticket);
            settle(answered, resolve, reject);
          } else waiting.set(ticket, { resolve, reject });
        });
      }
      return new Promise((resolve, reject) => settle(reply, resolve, reject));
    },
    connect(sink) {
      const query = `token=${encodeURIComponent(token)}&client=${encodeURIComponent(client)}`;
      const source = new EventSource(`/__bridge/events?${query}`);
      source.onmessage = (e) => {
        try {
          sink(JSON.parse(e.data as string) as BridgeEvent);
        } catch {
          // A malformed event is dropped; the stream goes on.
        }
      };
      source.addEventListener('answer', (e) => {
        try {
          onAnswer(JSON.parse((e as MessageEvent<string>).data) as Reply);
        } catch {
          // Not an answer this page can read.
        }
      });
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

/** Subscribes at once and returns the function that removes the subscription (an effect's cleanup). */
export function subscribe(event: string, handler: (payload: unknown) => void): () => void {
  current();
  let set = listeners.get(event);
  if (!set) listeners.set(event, (set = new Set()));
  set.add(handler);
  return () => set.delete(handler);
}

/** Resolves to the function that removes the subscription. */
export function listen(event: string, handler: (payload: unknown) => void): Promise<() => void> {
  return Promise.resolve(subscribe(event, handler));
}

export function errorText(e: unknown): string {
  return message(e);
}
