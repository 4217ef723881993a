/** Where the account's tokens live: the webview's local storage, never the native side. */

export const ACCESS_TOKEN_KEY = 'orvand-auth.accessToken';
export const REFRESH_TOKEN_KEY = 'orvand-auth.refreshToken';
export const TOKEN_TYPE_KEY = 'orvand-auth.type';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function defaultStore(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

/** Reads and writes the three entries; a failing storage reads as empty and ignores writes. */
export class TokenStore {
  constructor(private readonly store: () => KeyValueStore | null = defaultStore) {}

  read(key: string): string | null {
    try {
      const v = this.store()?.getItem(key);
      return v ?? null;
    } catch {
      return null;
    }
  }

  /** A missing, empty or blank value removes the entry. */
  write(key: string, value: string | null | undefined): void {
    try {
      const s = this.store();
      if (!s) return;
      if (value == null || value.trim() === '') s.removeItem(key);
      else s.setItem(key, value);
    } catch {
      /* storage unavailable: the write is lost */
    }
  }

  accessToken(): string | null {
    return this.read(ACCESS_TOKEN_KEY);
  }
  refreshToken(): string | null {
    return this.read(REFRESH_TOKEN_KEY);
  }
  clear(): void {
    for (const k of [ACCESS_TOKEN_KEY, REFRESH_TOKEN_KEY, TOKEN_TYPE_KEY]) this.write(k, null);
  }
}

export const tokenStore = new TokenStore();
