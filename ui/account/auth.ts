/** Desktop sign-in and the session checks, over the native cloud commands. */

import { findRefreshedTokens, readSession, rewriteLoginUrl, SIGNED_OUT, type AccountSession } from './session';
import { ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, TOKEN_TYPE_KEY, type TokenStore } from './tokenStore';

export const POLL_INTERVAL_MS = 2_500;
export const SIGN_IN_DEADLINE_MS = 600_000;

export const CANCELLED = 'Login cancelled by user';

export interface DesktopAuthSession {
  sessionId?: string;
  loginUrl?: string;
  expiresAt?: string;
}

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
  refresh(refreshToken: string): Promise<unknown>;
  logout(accessToken: string | null, refreshToken: string | null): Promise<unknown>;
  tokens: TokenStore;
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
  refreshToken: string | null;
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
      deps.tokens.write(ACCESS_TOKEN_KEY, poll.accessToken);
      deps.tokens.write(REFRESH_TOKEN_KEY, poll.refreshToken);
      deps.tokens.write(TOKEN_TYPE_KEY, 'native');
      return {
        accessToken: poll.accessToken,
        refreshToken: poll.refreshToken ?? null,
        userEmail: poll.userEmail ?? null,
      };
    }
    if (poll.status === 'expired') throw new Error('Login session expired. Please try again.');
    if (poll.status === 'consumed') throw new Error('Login session already used. Please try again.');
  }
  throw new Error('Login timed out. Please try again.');
}

export async function checkSession(deps: AuthDeps): Promise<AccountSession> {
  const token = deps.tokens.accessToken();
  if (!token) return SIGNED_OUT;
  try {
    return readSession(await deps.verify(token));
  } catch {
    return SIGNED_OUT;
  }
}

/** Stores what a refresh answer carries; false only when the call failed. */
export async function refreshSession(deps: AuthDeps): Promise<boolean> {
  let answer: unknown;
  try {
    answer = await deps.refresh(deps.tokens.refreshToken() ?? '');
  } catch {
    return false;
  }
  const found = findRefreshedTokens(answer);
  if (found.accessToken !== undefined) {
    deps.tokens.write(ACCESS_TOKEN_KEY, found.accessToken);
    deps.tokens.write(TOKEN_TYPE_KEY, found.type ?? 'native');
  } else if (found.type !== undefined) {
    deps.tokens.write(TOKEN_TYPE_KEY, found.type);
  }
  if (found.refreshToken !== undefined) deps.tokens.write(REFRESH_TOKEN_KEY, found.refreshToken);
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
    await deps.logout(deps.tokens.accessToken(), deps.tokens.refreshToken());
  } catch {
    /* the local sign-out happens whatever the service says */
  }
  deps.tokens.clear();
}
