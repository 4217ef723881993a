/** Desktop sign-in and the session checks, over the native cloud commands, which keep the tokens. */

import { readSession, rewriteLoginUrl, SIGNED_OUT, type AccountSession } from './session';
import type { LegacyTokenStorage, LegacyTokens, SessionMemory, SessionView } from './tokenStore';

export const POLL_INTERVAL_MS = 2_500;
export const SIGN_IN_DEADLINE_MS = 600_000;

export const CANCELLED = 'Login cancelled by user';

export interface DesktopAuthSession {
  sessionId?: string;
  loginUrl?: string;
  expiresAt?: string;
}

/** A completed poll has stored both tokens natively; `refreshToken` is always null here. */
export interface AuthPollResult {
  status: string;
  accessToken: string | null;
  refreshToken: string | null;
  userEmail: string | null;
}

/** What the sign-in needs from the outside world; tests hand in fakes and a clock of their own. */
export interface AuthDeps {
  startDesktopAuth(mode: string): Promise<DesktopAuthSession>;
  pollDesktopAuth(sessionId: string): Promise<AuthPollResult>;
  openAuthInBrowser(url: string): Promise<unknown>;
  verify(accessToken: string): Promise<unknown>;
  /** Renews the native session with the refresh token only the native side knows. */
  refresh(): Promise<SessionView>;
  /** Ends the native session, then tells the service. */
  logout(): Promise<unknown>;
  loadSession(): Promise<SessionView>;
  /** Hands tokens an older build left in local storage to the native side, which keeps a newer session. */
  importSession(tokens: LegacyTokens): Promise<unknown>;
  session: SessionMemory;
  legacy: LegacyTokenStorage;
  hostAliases(): readonly string[];
  canonicalHost(): string | undefined;
  now(): number;
  /** Resolves after `ms`, or rejects with CANCELLED as soon as `signal` aborts. */
  wait(ms: number, signal?: AbortSignal): Promise<void>;
  pollIntervalMs?: number;
  deadlineMs?: number;
}

export interface SignInResult {
  accessToken: string;
  userEmail: string | null;
}

export function abortableWait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(new Error(CANCELLED));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(new Error(CANCELLED));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

export async function signIn(deps: AuthDeps, mode = 'login', signal?: AbortSignal): Promise<SignInResult> {
  const session = await deps.startDesktopAuth(mode);
  if (!session?.sessionId || !session.loginUrl) throw new Error('Failed to create desktop auth session.');
  const url = rewriteLoginUrl(session.loginUrl, deps.hostAliases(), deps.canonicalHost());
  await deps.openAuthInBrowser(url);
  const interval = deps.pollIntervalMs ?? POLL_INTERVAL_MS;
  const deadline = deps.now() + (deps.deadlineMs ?? SIGN_IN_DEADLINE_MS);
  while (deps.now() < deadline) {
    await deps.wait(interval, signal);
    const poll = await deps.pollDesktopAuth(session.sessionId);
    if (poll.status === 'completed') {
      if (!poll.accessToken) throw new Error('Authentication completed without an access token.');
      deps.session.set({ accessToken: poll.accessToken, hasSession: true });
      return { accessToken: poll.accessToken, userEmail: poll.userEmail ?? null };
    }
    if (poll.status === 'expired') throw new Error('Login session expired. Please try again.');
    if (poll.status === 'consumed') throw new Error('Login session already used. Please try again.');
  }
  throw new Error('Login timed out. Please try again.');
}

/**
 * Once per page: hands tokens an older build left in local storage to the native side (removing them once
 * it has them), then learns what the native side keeps.
 */
export function restoreSession(deps: AuthDeps): Promise<void> {
  return deps.session.ready(async () => {
    const old = deps.legacy.read();
    try {
      if (old) await deps.importSession(old);
      deps.legacy.remove();
    } catch {
      /* kept where they are for the next start */
    }
    try {
      deps.session.set(await deps.loadSession());
    } catch {
      deps.session.clear();
    }
  });
}

export async function checkSession(deps: AuthDeps): Promise<AccountSession> {
  await restoreSession(deps);
  const token = deps.session.accessToken();
  if (!token) return SIGNED_OUT;
  try {
    return readSession(await deps.verify(token));
  } catch {
    return SIGNED_OUT;
  }
}

/** Renews the session; false when there is none (nothing is sent then) or the call failed. */
export async function refreshSession(deps: AuthDeps): Promise<boolean> {
  await restoreSession(deps);
  if (!deps.session.hasSession()) return false;
  try {
    deps.session.set(await deps.refresh());
  } catch {
    return false;
  }
  return true;
}

export async function checkWithRefresh(deps: AuthDeps): Promise<AccountSession> {
  const first = await checkSession(deps);
  if (first.authenticated) return first;
  if (!(await refreshSession(deps))) return SIGNED_OUT;
  try {
    return await checkSession(deps);
  } catch {
    return SIGNED_OUT;
  }
}

export async function signOut(deps: AuthDeps): Promise<void> {
  try {
    await deps.logout();
  } catch {
    /* the local sign-out happens whatever the service says */
  }
  deps.session.clear();
  deps.legacy.remove();
}
