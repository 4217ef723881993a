import { describe, expect, it } from 'vitest';
import { scheduleUpdateChecks, UPDATE_CHECK_INTERVAL_MS, type ScheduleEnv } from './checkSchedule';

function fakeEnv() {
  const timers = new Map<number, { fn: () => void; ms: number }>();
  const focus = new Set<() => void>();
  let next = 1;
  const env: ScheduleEnv = {
    setInterval: (fn, ms) => {
      timers.set(next, { fn, ms });
      return next++;
    },
    clearInterval: (h) => void timers.delete(h as number),
    onFocus: (fn) => {
      focus.add(fn);
      return () => focus.delete(fn);
    },
  };
  return {
    env,
    timers,
    tick: () => timers.forEach((t) => t.fn()),
    focus: () => focus.forEach((f) => f()),
    focusCount: () => focus.size,
  };
}

describe('scheduleUpdateChecks', () => {
  it('checks at start, every 24 hours and on every focus, and stops cleanly', () => {
    const f = fakeEnv();
    let checks = 0;
    const stop = scheduleUpdateChecks(() => checks++, f.env);
    expect(checks).toBe(1);
    expect([...f.timers.values()].map((t) => t.ms)).toEqual([UPDATE_CHECK_INTERVAL_MS]);
    expect(UPDATE_CHECK_INTERVAL_MS).toBe(86_400_000);
    f.tick();
    expect(checks).toBe(2);
    f.focus();
    f.focus();
    expect(checks).toBe(4);
    stop();
    expect(f.timers.size).toBe(0);
    expect(f.focusCount()).toBe(0);
  });
});
