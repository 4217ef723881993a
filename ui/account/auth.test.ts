import { describe, expect, it } from 'vitest';
import {
  CANCELLED,
  checkSession,
  checkWithRefresh,
  refreshSession,
  signIn,
  signOut,
  type AuthDeps,
  type AuthPollResult,
} from './auth';
import { deniedStore, MemoryStore } from './storeDoubles';
import { TokenStore } from './tokenStore';

const poll = (status: string, extra: Partial<AuthPollResult> = {}): AuthPollResult => ({
  status,
  accessToken: null,
  refreshToken: null,
  userEmail: null,
  ...extra,
});

/** Deps on a virtual clock: each wait advances it at once. */
function fakeDeps(polls: AuthPollResult[], store = new MemoryStore()) {
  let clock = 1_000;
  const calls: string[] = [];
  const waits: number[] = [];
  const deps: AuthDeps & { calls: string[]; waits: number[]; store: MemoryStore } = {
    calls,
    waits,
    store,
    tokens: new TokenStore(() => store),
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
    refresh: async (t) => {
      calls.push(`refresh "${t}"`);
      return { data: { tokens: { access_token: 'good', refresh_token: 'r2' } } };
    },
    logout: async (a, r) => {
      calls.push(`logout ${a} ${r}`);
      throw new Error('offline');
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
  it('opens the canonical login address, polls every 2.5 s and stores the tokens', async () => {
    const deps = fakeDeps([
      poll('pending'),
      poll('completed', { accessToken: 'a1', refreshToken: null, userEmail: 'e' }),
    ]);
    deps.store.setItem('orvand-auth.refreshToken', 'old');
    const r = await signIn(deps);
    expect(r).toEqual({ accessToken: 'a1', refreshToken: null, userEmail: 'e' });
    expect(deps.calls).toEqual([
      'start login',
      'open https://account.kestrune.com/login?s=s1 @1000',
      'poll s1 @3500',
      'poll s1 @6000',
    ]);
    expect(Object.fromEntries(deps.store.map)).toEqual({
      'orvand-auth.accessToken': 'a1',
      'orvand-auth.type': 'native',
    });
  });

  it.each([
    [poll('expired'), 'Login session expired. Please try again.'],
    [poll('consumed'), 'Login session already used. Please try again.'],
    [poll('completed'), 'Authentication completed without an access token.'],
    [poll('pending'), 'Login timed out. Please try again.'],
  ])('%j fails with %s and stores nothing', async (answer, message) => {
    const deps = fakeDeps([answer]);
    await expect(signIn(deps)).rejects.toThrow(message);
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

describe('session checks', () => {
  it('without a token asks nothing', async () => {
    const deps = fakeDeps([]);
    expect(await checkSession(deps)).toEqual({ authenticated: false, user: null });
    expect(deps.calls).toEqual([]);
  });

  it('refreshes and checks again, storing the tokens from data.tokens', async () => {
    const deps = fakeDeps([]);
    deps.store.setItem('orvand-auth.accessToken', 'stale');
    deps.store.setItem('orvand-auth.refreshToken', 'r1');
    const s = await checkWithRefresh(deps);
    expect(s).toEqual({ authenticated: true, user: { id: 'u' } });
    expect(deps.calls).toEqual(['verify stale', 'refresh "r1"', 'verify good']);
    expect(Object.fromEntries(deps.store.map)).toEqual({
      'orvand-auth.accessToken': 'good',
      'orvand-auth.refreshToken': 'r2',
      'orvand-auth.type': 'native',
    });
  });

  it('refresh sends the empty text without a stored token, and a failure is not ok', async () => {
    const deps = fakeDeps([]);
    expect(await refreshSession(deps)).toBe(true);
    expect(deps.calls).toEqual(['refresh ""']);
    deps.refresh = async () => {
      throw new Error('Refresh failed 401 Unauthorized: ');
    };
    expect(await refreshSession(deps)).toBe(false);
  });

  it('a refresh answer without tokens changes nothing and is ok', async () => {
    const deps = fakeDeps([]);
    deps.store.setItem('orvand-auth.accessToken', 'keep');
    deps.refresh = async () => ({ ok: true });
    expect(await refreshSession(deps)).toBe(true);
    expect(Object.fromEntries(deps.store.map)).toEqual({ 'orvand-auth.accessToken': 'keep' });
  });

  it('a failing verify counts as signed out', async () => {
    const deps = fakeDeps([]);
    deps.store.setItem('orvand-auth.accessToken', 'x');
    deps.verify = async () => {
      throw new Error('Network error: down');
    };
    expect(await checkSession(deps)).toEqual({ authenticated: false, user: null });
  });

  it('sign-out clears the entries even when the service fails', async () => {
    const deps = fakeDeps([]);
    deps.store.setItem('orvand-auth.accessToken', 'a');
    deps.store.setItem('orvand-auth.type', 'native');
    await signOut(deps);
    expect(deps.calls).toEqual(['logout a null']);
    expect(deps.store.map.size).toBe(0);
  });

  it('a failing storage reads as empty and ignores writes', async () => {
    const tokens = new TokenStore(() => deniedStore);
    expect(tokens.accessToken()).toBeNull();
    expect(() => tokens.write('orvand-auth.accessToken', 'x')).not.toThrow();
  });
});
