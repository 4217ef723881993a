/** Why a call waits before its next attempt, as the native scheduler reports it. */
export type WaitReason = 'rate_limited' | 'unavailable' | 'network';

/** A cell's call waiting before a retry. */
export interface CellWait {
  reason: WaitReason;
  /** The attempt that will be sent next (2 for the first retry). */
  attempt: number;
  maxAttempts: number;
  /** When the next attempt goes out, in milliseconds since the epoch. */
  until: number;
}

const REASONS: readonly string[] = ['rate_limited', 'unavailable', 'network'];

const whole = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** The `chat_completion_wait` event's call and wait, or null when the payload is not one. */
export function parseWaitEvent(payload: unknown, now: number): { taskId: string; wait: CellWait } | null {
  if (payload === null || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.taskId !== 'string' || typeof p.reason !== 'string' || !REASONS.includes(p.reason)) return null;
  if (!whole(p.attempt) || !whole(p.maxAttempts) || !whole(p.retryInMs)) return null;
  return {
    taskId: p.taskId,
    wait: { reason: p.reason as WaitReason, attempt: p.attempt, maxAttempts: p.maxAttempts, until: now + p.retryInMs },
  };
}

/** Whole seconds left, rounded up, never below 0. */
export function secondsLeft(wait: CellWait, now: number): number {
  return Math.max(0, Math.ceil((wait.until - now) / 1000));
}

/** The cell's text while it waits. */
export function waitText(wait: CellWait, now: number): string {
  const what = wait.reason === 'rate_limited' ? 'Rate limited' : 'Provider unavailable';
  return `${what} — retry in ${secondsLeft(wait, now)} s (attempt ${wait.attempt} of ${wait.maxAttempts})`;
}

/** The job without its wait: its call answered or the run ended. */
export function withoutWait<T extends { wait?: CellWait }>(job: T): T {
  if (!('wait' in job)) return job;
  const rest = { ...job };
  delete rest.wait;
  return rest;
}
