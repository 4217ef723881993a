/** How hard the runs may press one provider account; the native scheduler applies them. */
export interface ProviderLimits {
  maxParallelRequests: number;
  maxAttempts: number;
}

export const DEFAULT_MAX_PARALLEL_REQUESTS = 16;
export const DEFAULT_MAX_ATTEMPTS = 4;

export const MAX_PARALLEL_MESSAGE = 'Max parallel requests must be a whole number from 1 to 64.';
export const MAX_ATTEMPTS_MESSAGE = 'Max attempts must be a whole number from 1 to 10.';

/** The fields' text for a provider being edited, or the defaults for a new one. */
export function limitTexts(p?: { max_parallel_requests?: number; max_attempts?: number } | null) {
  return {
    parallel: String(p?.max_parallel_requests ?? DEFAULT_MAX_PARALLEL_REQUESTS),
    attempts: String(p?.max_attempts ?? DEFAULT_MAX_ATTEMPTS),
  };
}

function wholeIn(text: string, low: number, high: number): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= low && n <= high ? n : null;
}

/** The limits as typed, or the message refusing the first one out of range. */
export function parseLimits(parallel: string, attempts: string): ProviderLimits | { error: string } {
  const maxParallelRequests = wholeIn(parallel, 1, 64);
  if (maxParallelRequests === null) return { error: MAX_PARALLEL_MESSAGE };
  const maxAttempts = wholeIn(attempts, 1, 10);
  if (maxAttempts === null) return { error: MAX_ATTEMPTS_MESSAGE };
  return { maxParallelRequests, maxAttempts };
}
