// When the background update check runs: once at start, every 24 hours and
// whenever the window gains focus.

export const UPDATE_CHECK_INTERVAL_MS = 86_400_000;

export interface ScheduleEnv {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  onFocus(fn: () => void): () => void;
}

export function browserScheduleEnv(): ScheduleEnv {
  return {
    setInterval: (fn, ms) => window.setInterval(fn, ms),
    clearInterval: (h) => window.clearInterval(h as number),
    onFocus: (fn) => {
      window.addEventListener('focus', fn);
      return () => window.removeEventListener('focus', fn);
    },
  };
}

/** Starts the checks; the returned function stops them. */
export function scheduleUpdateChecks(check: () => void, env: ScheduleEnv): () => void {
  check();
  const timer = env.setInterval(check, UPDATE_CHECK_INTERVAL_MS);
  const offFocus = env.onFocus(check);
  return () => {
    env.clearInterval(timer);
    offFocus();
  };
}
