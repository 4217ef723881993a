/**
 * Where the account's tokens live: on the native side, encrypted with the master key like API keys.
 * The page holds the access token in memory only and never sees the refresh token. Older builds kept
 * all three values in local storage; those entries are handed over once and then removed.
 */

export const ACCESS_TOKEN_KEY = 'orvand-auth.accessToken';
export const REFRESH_TOKEN_KEY = 'orvand-auth.refreshToken';
export const TOKEN_TYPE_KEY = 'orvand-auth.type';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** What the native side tells the page about the session it keeps. */
export interface SessionView {
  accessToken: string | null;
  hasSession: boolean;
}

/** The page's view of the session, in memory only: gone with the page, asked for again at the next load. */
export class SessionMemory {
  private access: string | null = null;
  private exists = false;
  private loading: Promise<void> | null = null;

  accessToken(): string | null {
    return this.access;
  }

  /** True when the native side keeps a session (an access token, a refresh token or both). */
  hasSession(): boolean {
    return this.exists;
  }

  set(view: SessionView): void {
    this.access = view.accessToken && view.accessToken.trim() !== '' ? view.accessToken : null;
    this.exists = view.hasSession || this.access !== null;
  }

  clear(): void {
    this.set({ accessToken: null, hasSession: false });
  }

  /** Runs `load` once per page; later callers wait for that same run. */
  ready(load: () => Promise<void>): Promise<void> {
    this.loading ??= load();
    return this.loading;
  }
}

export interface LegacyTokens {
  accessToken: string | null;
  refreshToken: string | null;
  type: string | null;
}

function defaultStore(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** The entries older builds wrote in local storage; a failing storage reads as empty and ignores removals. */
export class LegacyTokenStorage {
  constructor(private readonly store: () => KeyValueStore | null = defaultStore) {}

  private get(key: string): string | null {
    try {
      const v = this.store()?.getItem(key);
      return v && v.trim() !== '' ? v : null;
    } catch {
      return null;
    }
  }

  /** Null when no entry holds a token. */
  read(): LegacyTokens | null {
    const found = {
      accessToken: this.get(ACCESS_TOKEN_KEY),
      refreshToken: this.get(REFRESH_TOKEN_KEY),
      type: this.get(TOKEN_TYPE_KEY),
    };
    return found.accessToken || found.refreshToken ? found : null;
  }

  remove(): void {
    for (const k of [ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, TOKEN_TYPE_KEY]) {
      try {
        this.store()?.removeItem(k);
      } catch {
        /* storage unavailable: nothing to remove */
      }
    }
  }
}

export const tokenStore = new SessionMemory();
export const legacyTokens = new LegacyTokenStorage();
