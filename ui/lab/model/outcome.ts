// Running one lab-assistant operation and turning the relay's reply into
// one of three outcomes.
import { isObject, type JsonObject } from './answer';

/** The names the relay accepts, in its order. The studio calls the first seven. */
export const LAB_ASSISTANT_OPERATIONS = [
  'metaprompt',
  'coach',
  'optimize',
  'optimize-for-cohort',
  'refine',
  'translate-syntax',
  'vary',
  'explain',
  'auto-name',
  'auto-tag',
] as const;

export type LabOperation = (typeof LAB_ASSISTANT_OPERATIONS)[number];

/** The native command's answer: the HTTP status and the decoded JSON body (null when it was not JSON). */
export interface LabAssistantReply {
  status: number;
  body: unknown;
}

export type LabAssistantOutcome =
  | {
      kind: 'success';
      operation: string;
      result: JsonObject;
      latencyMs?: number;
      labAssistantInteractionId?: string;
    }
  | { kind: 'error'; message: string; status?: number; code?: string }
  | { kind: 'unauthenticated' };

export function outcomeFromReply(operation: string, reply: LabAssistantReply): LabAssistantOutcome {
  const { status } = reply;
  const body = isObject(reply.body) ? reply.body : {};
  if (status === 401) return { kind: 'unauthenticated' };
  if (status < 200 || status > 299) {
    const out: LabAssistantOutcome = {
      kind: 'error',
      status,
      message: typeof body.message === 'string' ? body.message : `Lab Assistant call failed (HTTP ${status})`,
    };
    if (typeof body.code === 'string') out.code = body.code;
    return out;
  }
  const out: LabAssistantOutcome = {
    kind: 'success',
    operation: body.operation === undefined || body.operation === null ? operation : String(body.operation),
    result: isObject(body.result) ? body.result : {},
  };
  if (typeof body.latencyMs === 'number' && Number.isFinite(body.latencyMs)) out.latencyMs = body.latencyMs;
  if (typeof body.labAssistantInteractionId === 'string')
    out.labAssistantInteractionId = body.labAssistantInteractionId;
  return out;
}

/** A failed command: its text, or its message, or "Network error" when it carries neither. */
export function outcomeFromFailure(e: unknown): LabAssistantOutcome {
  if (typeof e === 'string' && e !== '') return { kind: 'error', message: e };
  if (isObject(e) && typeof e.message === 'string' && e.message !== '') return { kind: 'error', message: e.message };
  if (e instanceof Error && e.message !== '') return { kind: 'error', message: e.message };
  return { kind: 'error', message: 'Network error' };
}

/** What a run needs from the account side; injected so the rules can be tested without a service. */
export interface LabRunDeps {
  /** The stored access token, or null. */
  accessToken(): string | null;
  /** The native relay `lab_assistant_invoke`. */
  invoke(accessToken: string, operation: string, body: unknown): Promise<LabAssistantReply>;
  /** Renews the session; true when it succeeded. */
  refresh(): Promise<boolean>;
}

function storedToken(deps: LabRunDeps): string | null {
  const t = deps.accessToken();
  return t ? t : null;
}

/** One call, and on 401 one renewal of the session and one retry with the new token. */
export async function runLabOperation(
  deps: LabRunDeps,
  operation: string,
  input: JsonObject,
): Promise<LabAssistantOutcome> {
  const token = storedToken(deps);
  if (!token) return { kind: 'unauthenticated' };
  let reply: LabAssistantReply;
  try {
    reply = await deps.invoke(token, operation, input);
  } catch (e) {
    return outcomeFromFailure(e);
  }
  if (reply.status === 401) {
    let renewed = false;
    try {
      renewed = await deps.refresh();
    } catch {
      renewed = false;
    }
    const next = renewed ? storedToken(deps) : null;
    if (next) {
      try {
        reply = await deps.invoke(next, operation, input);
      } catch (e) {
        return outcomeFromFailure(e);
      }
    }
  }
  return outcomeFromReply(operation, reply);
}

/** What a dialog does with an outcome that is not its own business. */
export type OutcomeEffect = { kind: 'own' } | { kind: 'sign-in-and-close' } | { kind: 'show-error'; message: string };

export function outcomeEffect(outcome: LabAssistantOutcome): OutcomeEffect {
  if (outcome.kind === 'unauthenticated') return { kind: 'sign-in-and-close' };
  if (outcome.kind === 'error') return { kind: 'show-error', message: outcome.message };
  return { kind: 'own' };
}
