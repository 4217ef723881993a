import { describe, expect, it } from 'vitest';
import { callGate } from './callGate';

const tick = () => new Promise((r) => setTimeout(r, 0));

describe('callGate', () => {
  it('lets the limit through and the rest in the order they asked', async () => {
    const gate = callGate(2);
    const order: number[] = [];
    const releases: Array<() => void> = [];
    for (let i = 0; i < 5; i++)
      void gate.enter().then((release) => {
        order.push(i);
        releases.push(release);
      });
    await tick();
    expect(order).toEqual([0, 1]);
    expect([gate.inside, gate.waiting]).toEqual([2, 3]);
    releases[1]();
    releases[1]();
    await tick();
    expect(order).toEqual([0, 1, 2]);
    expect(gate.inside).toBe(2);
    releases[0]();
    releases[2]();
    await tick();
    expect(order).toEqual([0, 1, 2, 3, 4]);
    expect([gate.inside, gate.waiting]).toEqual([2, 0]);
  });

  it('drops a waiter by key before its turn and skips it', async () => {
    const gate = callGate(1);
    const first = await gate.enter('a');
    const seen: string[] = [];
    for (const key of ['b', 'c', 'd'])
      gate.enter(key).then(
        (release) => {
          seen.push(`in ${key}`);
          release();
        },
        (reason: string) => seen.push(`${reason} ${key}`),
      );
    expect(gate.drop('c', 'Stopped')).toBe(true);
    expect(gate.drop('c', 'Stopped')).toBe(false);
    expect(gate.drop('a', 'Stopped')).toBe(false);
    expect(gate.waiting).toBe(2);
    first();
    await tick();
    expect(seen).toEqual(['Stopped c', 'in b', 'in d']);
    expect([gate.inside, gate.waiting]).toEqual([0, 0]);
  });
});
