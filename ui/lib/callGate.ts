/**
 * Lets at most `limit` holders through at once; the rest wait in the order they asked. A waiter
 * asked for under a key can be dropped before its turn, so work that is no longer wanted never
 * starts.
 */
export interface CallGate {
  /** Resolves with the release function once a place is free; rejects with `reason` when dropped. */
  enter(key?: string): Promise<() => void>;
  /** Rejects the waiter asked for under `key`, if it is still waiting. True when one was dropped. */
  drop(key: string, reason: string): boolean;
  /** Holders now through the gate. */
  readonly inside: number;
  /** Waiters not yet through. */
  readonly waiting: number;
}

interface Waiter {
  key?: string;
  admit: (release: () => void) => void;
  refuse: (reason: string) => void;
}

export function callGate(limit: number): CallGate {
  let inside = 0;
  // A queue read from `head` on, so a 10,000-call start does not shift an array each time.
  const queue: (Waiter | undefined)[] = [];
  let head = 0;
  let waiting = 0;
  const byKey = new Map<string, Waiter>();

  const releaser = () => {
    let done = false;
    return () => {
      if (done) return;
      done = true;
      inside--;
      next();
    };
  };
  const next = () => {
    while (inside < limit && head < queue.length) {
      const w = queue[head];
      queue[head++] = undefined;
      if (!w) continue;
      if (w.key !== undefined) byKey.delete(w.key);
      waiting--;
      inside++;
      w.admit(releaser());
    }
    if (head === queue.length) {
      queue.length = 0;
      head = 0;
    }
  };

  return {
    enter(key) {
      if (inside < limit && head === queue.length) {
        inside++;
        return Promise.resolve(releaser());
      }
      return new Promise((admit, refuse) => {
        const w: Waiter = { key, admit, refuse };
        queue.push(w);
        waiting++;
        if (key !== undefined) byKey.set(key, w);
      });
    },
    drop(key, reason) {
      const w = byKey.get(key);
      if (!w) return false;
      byKey.delete(key);
      const at = queue.indexOf(w, head);
      if (at >= 0) queue[at] = undefined;
      waiting--;
      w.refuse(reason);
      return true;
    },
    get inside() {
      return inside;
    },
    get waiting() {
      return waiting;
    },
  };
}
