import { describe, expect, it } from 'vitest';
import {
  CANCELLED,
  checkSession,
  checkWithRefresh,
  refreshSession,
  restoreSession,
  signIn,
  signOut,
  type AuthDeps,
  type AuthPollResult,
} from './auth';
import { deniedStore, MemoryStore } from '../core/storeDoubles';
import { LegacyTokenStorage, SessionMemory, type SessionView } from './tokenStore';

const poll = (status: string, extra: Partial<AuthPollResult> = {}): AuthPollResult => ({
  status,
  accessToken: null,
  refreshToken: null,
  userEmail: null,
  ...extra,
});

/** Deps on a virtual clock (each wait advances it at once) over a native side that keeps `kept`. */
function fakeDeps(polls: AuthPollResult[], kept: SessionView = { accessToken: null, hasSession: false }) {
  let clock = 1_000;
  const calls: string[] = [];
  const waits: number[] = [];
  const store = new MemoryStore();
  const native = { ...kept };
  const deps: AuthDeps & { calls: string[]; waits: number[]; store: MemoryStore; native: SessionView } = {
    calls,
    waits,
    store,
    native,
    session: new SessionMemory(),
    legacy: new LegacyTokenStorage(() => store),
    startDesktopAuth: async (mode) => {
      calls.push(`start ${mode}`);
      return { sessionId: 's1', loginUrl: 'https://app.kestrune.com/login?s=s1', expiresAt: '' };
    },
    pollDesktopAuth: async (id) => {
      calls.push(`poll ${id} @${clock}`);
      return polls.length > 1 ? polls.shift()! : polls[0];
    },
    openAuthInBrowser: async (url) => {
      calls.push(`open ${url} @${clock}`);
    },
    verify: async (t) => {
      calls.push(`verify ${t}`);
      return t === 'good' ? { authenticated: true, user: { id: 'u' } } : { authenticated: false, user: null };
    },
    refresh: async () => {
      calls.push('refresh');
      native.accessToken = 'good';
      return { ...native };
    },
    logout: async () => {
      calls.push('logout');
      native.accessToken = null;
      native.hasSession = false;
      throw new Error('offline');
    },
    loadSession: async () => {
      calls.push('load');
      return { ...native };
    },
    importSession: async (t) => {
      calls.push(`import ${t.accessToken} ${t.refreshToken} ${t.type}`);
      if (!native.hasSession) Object.assign(native, { accessToken: t.accessToken, hasSession: true });
      return null;
    },
    hostAliases: () => ['app.kestrune.com'],
    canonicalHost: () => 'account.kestrune.com',
    now: () => clock,
    wait: async (ms, signal) => {
      if (signal?.aborted) throw new Error(CANCELLED);
      waits.push(ms);
      clock += ms;
    },
  };
  return deps;
}

describe('signIn', () => {
  it('opens the canonical login address, polls every 2.5 s and keeps the access token in memory only', async () => {
    const deps = fakeDeps([
      poll('pending'),
      poll('completed', { accessToken: 'a1', refreshToken: null, userEmail: 'e' }),
    ]);
    const r = await signIn(deps);
    expect(r).toEqual({ accessToken: 'a1', userEmail: 'e' });
    expect(deps.calls).toEqual([
      'start login',
      'open https://account.kestrune.com/login?s=s1 @1000',
      'poll s1 @3500',
      'poll s1 @6000',
    ]);
    expect(deps.session.accessToken()).toBe('a1');
    expect(deps.session.hasSession()).toBe(true);
    expect(deps.store.map.size).toBe(0);
  });

  it.each([
    [poll('expired'), 'Login session expired. Please try again.'],
    [poll('consumed'), 'Login session already used. Please try again.'],
    [poll('completed'), 'Authentication completed without an access token.'],
    [poll('pending'), 'Login timed out. Please try again.'],
  ])('%j fails with %s and keeps nothing', async (answer, message) => {
    const deps = fakeDeps([answer]);
    await expect(signIn(deps)).rejects.toThrow(message);
    expect(deps.session.accessToken()).toBeNull();
    expect(deps.session.hasSession()).toBe(false);
    expect(deps.store.map.size).toBe(0);
  });

  it('gives up after ten minutes of pending polls', async () => {
    const deps = fakeDeps([poll('pending')]);
    await expect(signIn(deps)).rejects.toThrow('Login timed out. Please try again.');
    expect(deps.waits.length).toBe(240);
  });

  it('fails without a session id or login address', async () => {
    const deps = fakeDeps([poll('pending')]);
    deps.startDesktopAuth = async () => ({ sessionId: 's1', loginUrl: '' });
    await expect(signIn(deps)).rejects.toThrow('Failed to create desktop auth session.');
  });

  it('stops at the next wait when cancelled, without another poll', async () => {
    const deps = fakeDeps([poll('pending')]);
    const ctl = new AbortController();
    const orig = deps.pollDesktopAuth;
    deps.pollDesktopAuth = async (id) => {
      ctl.abort();
      return orig(id);
    };
    await expect(signIn(deps, 'login', ctl.signal)).rejects.toThrow(CANCELLED);
    expect(deps.calls.filter((c) => c.startsWith('poll')).length).toBe(1);
  });

  it('ends at once when a poll fails', async () => {
    const deps = fakeDeps([poll('pending')]);
    deps.pollDesktopAuth = async () => {
      throw new Error('Poll error 500: boom');
    };
    await expect(signIn(deps)).rejects.toThrow('Poll error 500: boom');
  });
});

describe('the check at start', () => {
  // What the start-up check asks the native side and the service, by what is kept.
  it.each<[string, SessionView, string[], boolean]>([
    ['no session: no refresh, no verify', { accessToken: null, hasSession: false }, ['load'], false],
    ['a valid access token', { accessToken: 'good', hasSession: true }, ['load', 'verify good'], true],
    [
      'a stale access token',
      { accessToken: 'stale', hasSession: true },
      ['load', 'verify stale', 'refresh', 'verify good'],
      true,
    ],
    ['a refresh token only', { accessToken: null, hasSession: true }, ['load', 'refresh', 'verify good'], true],
  ])('%s', async (_, kept, calls, signedIn) => {
    const deps = fakeDeps([], kept);
    const s = await checkWithRefresh(deps);
    expect(s.authenticated).toBe(signedIn);
    expect(deps.calls).toEqual(calls);
  });

  it('without a session a refresh sends nothing and is not ok', async () => {
    const deps = fakeDeps([]);
    expect(await refreshSession(deps)).toBe(false);
    expect(deps.calls).toEqual(['load']);
  });

  it('a failing refresh is not ok and keeps the token held', async () => {
    const deps = fakeDeps([], { accessToken: 'stale', hasSession: true });
    deps.refresh = async () => {
      throw new Error('Refresh failed 401 Unauthorized: ');
    };
    expect(await refreshSession(deps)).toBe(false);
    expect(deps.session.accessToken()).toBe('stale');
  });

  it('a failing verify counts as signed out', async () => {
    const deps = fakeDeps([], { accessToken: 'x', hasSession: true });
    deps.verify = async () => {
      throw new Error('Network error: down');
    };
    expect(await checkSession(deps)).toEqual({ authenticated: false, user: null });
  });

  it('a failing load counts as no session', async () => {
    const deps = fakeDeps([], { accessToken: 'good', hasSession: true });
    deps.loadSession = async () => {
      throw new Error('decrypt: bad tag');
    };
    expect(await checkWithRefresh(deps)).toEqual({ authenticated: false, user: null });
    expect(deps.calls).toEqual([]);
  });
});

describe('tokens of older builds', () => {
  const OLD = {
    'orvand-auth.accessToken': 'good',
    'orvand-auth.refreshToken': 'r-old',
    'orvand-auth.type': 'native',
  };

  it('are handed to the native side once and leave local storage', async () => {
    const deps = fakeDeps([]);
    for (const [k, v] of Object.entries(OLD)) deps.store.setItem(k, v);
    expect(await checkWithRefresh(deps)).toEqual({ authenticated: true, user: { id: 'u' } });
    expect(deps.calls).toEqual(['import good r-old native', 'load', 'verify good']);
    expect(deps.store.map.size).toBe(0);
    await restoreSession(deps);
    await checkSession(deps);
    expect(deps.calls.filter((c) => c.startsWith('import') || c === 'load')).toHaveLength(2);
  });

  it.each([
    ['a newer native session wins', { accessToken: 'good', hasSession: true }, 'old', 'good'],
    ['without one the old tokens are taken', { accessToken: null, hasSession: false }, 'old', 'old'],
  ])('%s', async (_, kept, old, held) => {
    const deps = fakeDeps([], kept);
    deps.store.setItem('orvand-auth.accessToken', old);
    await restoreSession(deps);
    expect(deps.session.accessToken()).toBe(held);
    expect(deps.store.map.size).toBe(0);
  });

  it('stay where they are when the hand-over fails', async () => {
    const deps = fakeDeps([]);
    for (const [k, v] of Object.entries(OLD)) deps.store.setItem(k, v);
    deps.importSession = async () => {
      throw new Error('database is locked');
    };
    await restoreSession(deps);
    expect(Object.fromEntries(deps.store.map)).toEqual(OLD);
  });

  it('a type entry alone is removed without a hand-over', async () => {
    const deps = fakeDeps([]);
    deps.store.setItem('orvand-auth.type', 'native');
    await restoreSession(deps);
    expect(deps.calls).toEqual(['load']);
    expect(deps.store.map.size).toBe(0);
  });

  it('a failing storage reads as no tokens', async () => {
    const legacy = new LegacyTokenStorage(() => deniedStore);
    expect(legacy.read()).toBeNull();
    expect(() => legacy.remove()).not.toThrow();
  });
});

describe('sign-out', () => {
  it('forgets the session even when the service fails', async () => {
    const deps = fakeDeps([], { accessToken: 'good', hasSession: true });
    await checkSession(deps);
    await signOut(deps);
    expect(deps.calls).toEqual(['load', 'verify good', 'logout']);
    expect(deps.session.accessToken()).toBeNull();
    expect(deps.session.hasSession()).toBe(false);
  });
});
