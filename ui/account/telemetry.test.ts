import { describe, expect, it } from 'vitest';
import { detectOsArch, Telemetry, type TelemetryEvent } from './telemetry';
import { MemoryStore } from '../core/storeDoubles';

function setup(opts: { consent?: string; idFails?: boolean; enabled?: boolean } = {}) {
  const store = new MemoryStore();
  if (opts.consent) store.setItem('telemetry.consent', opts.consent);
  let clock = Date.UTC(2026, 0, 2, 3, 4, 5, 6);
  const sent: TelemetryEvent[][] = [];
  const erased: string[] = [];
  const timers: Array<() => void> = [];
  let idCalls = 0;
  const t = new Telemetry({
    storage: () => store,
    installId: async () => {
      idCalls++;
      if (opts.idFails) throw new Error('Failed to persist install-id: denied');
      return 'install-1';
    },
    sendBatch: async (events) => {
      sent.push(events);
      return 200;
    },
    erase: async (id) => {
      erased.push(id);
    },
    now: () => clock,
    locale: () => 'en-GB',
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => {},
    enabled: () => opts.enabled ?? true,
  });
  return {
    t,
    store,
    sent,
    erased,
    timers,
    idCalls: () => idCalls,
    advance: (ms: number) => {
      clock += ms;
    },
  };
}

describe('consent', () => {
  it.each([
    [undefined, 'undecided'],
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['GRANTED', 'undecided'],
    ['yes', 'undecided'],
  ])('%s reads as %s', (stored, consent) => {
    expect(setup({ consent: stored }).t.consent()).toBe(consent);
  });

  it('denied and undecided empty the queue; undecided removes the entry', async () => {
    const s = setup({ consent: 'granted' });
    await s.t.record('launch');
    s.t.setConsent('denied');
    expect(s.t.pending()).toEqual([]);
    expect(s.store.getItem('telemetry.consent')).toBe('denied');
    await s.t.record('launch');
    expect(s.t.pending()).toEqual([]);
    s.t.setConsent('undecided');
    expect(s.store.getItem('telemetry.consent')).toBeNull();
  });
});

describe('recording', () => {
  it('stamps events with the install id, time, version, system and locale', async () => {
    const s = setup({ consent: 'granted' });
    await s.t.init('1.0.6', 'linux', 'x86_64');
    await s.t.record('signin', { userId: 'u1', companyId: 'c1' });
    expect(s.t.pending()[2]).toEqual({
      installId: 'install-1',
      type: 'signin',
      at: '2026-01-02T03:04:05.006Z',
      userId: 'u1',
      companyId: 'c1',
      appVersion: '1.0.6',
      os: 'linux',
      arch: 'x86_64',
      locale: 'en-GB',
    });
    expect(s.timers.length).toBe(1);
  });

  it('the 201st event keeps the newest 100; the 50th sends 50', async () => {
    const s = setup({ consent: 'granted' });
    for (let i = 1; i <= 49; i++) await s.t.record(`e${i}`);
    expect(s.sent).toEqual([]);
    await s.t.record('e50');
    expect(s.sent.length).toBe(1);
    expect(s.sent[0].map((e) => e.type)).toEqual(Array.from({ length: 50 }, (_, i) => `e${i + 1}`));
    expect(s.t.pending()).toEqual([]);

    const big = setup({ consent: 'granted' });
    // A sender that never empties the queue shows the bound on its own.
    (big.t as unknown as { flush: () => Promise<void> }).flush = async () => {};
    for (let i = 1; i <= 201; i++) await big.t.record(`e${i}`);
    expect(big.t.pending().length).toBe(100);
    expect(big.t.pending()[0].type).toBe('e102');
    expect(big.t.pending()[99].type).toBe('e201');
  });

  it('one timer for a burst; the timed flush sends the rest', async () => {
    const s = setup({ consent: 'granted' });
    for (let i = 0; i < 3; i++) await s.t.record('x');
    expect(s.timers.length).toBe(1);
    s.timers[0]();
    await Promise.resolve();
    expect(s.sent.length).toBe(1);
    expect(s.sent[0].length).toBe(3);
    await s.t.record('y');
    expect(s.timers.length).toBe(2);
  });

  it('a failing install id stops recording for the run and is asked once', async () => {
    const s = setup({ consent: 'granted', idFails: true });
    await s.t.init('1', 'linux', 'x86_64');
    await s.t.record('x');
    await s.t.record('y');
    expect(s.t.pending()).toEqual([]);
    expect(s.idCalls()).toBe(1);
  });

  it('records nothing without a cloud service', async () => {
    const s = setup({ consent: 'granted', enabled: false });
    await s.t.record('x');
    expect(s.t.pending()).toEqual([]);
  });

  it('a flush with consent withdrawn drops the queue unsent', async () => {
    const s = setup({ consent: 'granted' });
    await s.t.record('x');
    s.store.setItem('telemetry.consent', 'denied');
    await s.t.flush();
    expect(s.sent).toEqual([]);
    expect(s.t.pending()).toEqual([]);
  });
});

describe('init', () => {
  it('records install once and launch once a day; erase brings install back', async () => {
    const s = setup({ consent: 'granted' });
    await s.t.init('1.0.6', 'linux', 'x86_64');
    await s.t.init('1.0.6', 'linux', 'x86_64');
    expect(s.t.pending().map((e) => e.type)).toEqual(['install', 'launch']);
    expect(s.store.getItem('telemetry.installSent')).toBe('1');
    s.advance(86_399_999);
    await s.t.init('1.0.6', 'linux', 'x86_64');
    expect(s.t.pending().length).toBe(2);
    s.advance(1);
    await s.t.init('1.0.6', 'linux', 'x86_64');
    expect(s.t.pending().map((e) => e.type)).toEqual(['install', 'launch', 'launch']);

    await s.t.erase();
    expect(s.erased).toEqual(['install-1']);
    expect(s.t.pending()).toEqual([]);
    expect(s.store.getItem('telemetry.installSent')).toBeNull();
    expect(s.store.getItem('telemetry.lastLaunchAt')).toBeNull();
    await s.t.init('1.0.6', 'linux', 'x86_64');
    expect(s.t.pending().map((e) => e.type)).toEqual(['install', 'launch']);
  });

  it('a last launch that is not a number counts as never', async () => {
    const s = setup({ consent: 'granted' });
    s.store.setItem('telemetry.installSent', '1');
    s.store.setItem('telemetry.lastLaunchAt', 'soon');
    await s.t.init('1', 'linux', 'x86_64');
    expect(s.t.pending().map((e) => e.type)).toEqual(['launch']);
  });

  it('does nothing without consent', async () => {
    const s = setup({ consent: 'denied' });
    await s.t.init('1', 'linux', 'x86_64');
    expect(s.t.pending()).toEqual([]);
    expect(s.idCalls()).toBe(0);
  });
});

describe('detectOsArch', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15', 'MacIntel', 'darwin', 'unknown'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', '', 'darwin', 'unknown'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'Linux x86_64', 'linux', 'x86_64'],
    ['Mozilla/5.0 (X11; Linux aarch64)', '', 'linux', 'aarch64'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Win32', 'windows', 'x86_64'],
    ['Mozilla/5.0 (Windows NT 10.0; ARM64)', 'Win32', 'windows', 'x86_64'],
    ['Mozilla/5.0 (Macintosh; arm64)', '', 'darwin', 'aarch64'],
    ['SomeBot/1.0', 'Win32', 'windows', 'x86_64'],
    ['Mozilla/5.0 (X11; FreeBSD amd64)', '', 'linux', 'x86_64'],
    ['curl/8', '', 'unknown', 'unknown'],
  ])('%s on %s', (userAgent, platform, os, arch) => {
    expect(detectOsArch({ userAgent, platform })).toEqual({ os, arch });
  });
  it('no navigator', () => {
    expect(detectOsArch(undefined)).toEqual({ os: 'unknown', arch: 'unknown' });
  });
});
