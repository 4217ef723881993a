/** Reading the cloud service's answers about the account; no I/O here. */

export type AccountUser = Record<string, unknown>;

export interface AccountSession {
  authenticated: boolean;
  user: AccountUser | null;
}

export const SIGNED_OUT: AccountSession = { authenticated: false, user: null };

function asObject(v: unknown): Record<string, unknown> | null {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** A verify answer: the user and flag at top level or under `data`; a flag that is not a boolean counts as yes. */
export function readSession(answer: unknown): AccountSession {
  const top = asObject(answer);
  if (!top) return SIGNED_OUT;
  const data = asObject(top.data);
  const user = asObject(top.user) ?? asObject(data?.user);
  const flag = top.authenticated !== undefined && top.authenticated !== null ? top.authenticated : data?.authenticated;
  if (user && (flag === true || typeof flag !== 'boolean')) return { authenticated: true, user };
  return SIGNED_OUT;
}

/** "First Last", else the e-mail, else "Kestrune account"; no user gives "". */
export function accountLabel(user: AccountUser | null | undefined): string {
  if (!user) return '';
  const part = (v: unknown) => (typeof v === 'string' ? v : '');
  const name = [part(user.firstName), part(user.lastName)].join(' ').trim();
  if (name) return name;
  if (typeof user.email === 'string' && user.email.trim() !== '') return user.email;
  return 'Kestrune account';
}

/** Moves a login address from an alias host to the canonical one; anything else stays as it is. */
export function rewriteLoginUrl(url: string, aliases: readonly string[], canonical: string | undefined): string {
  if (!canonical) return url;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url;
  }
  const host = parsed.hostname.toLowerCase();
  if (!aliases.some((a) => a.toLowerCase() === host)) return url;
  parsed.hostname = canonical;
  return parsed.toString();
}

/** The user's `id` and `companyID` for usage events, when they are texts or numbers. */
export function userIds(user: AccountUser | null | undefined): { userId?: string; companyId?: string } {
  const text = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : undefined);
  const out: { userId?: string; companyId?: string } = {};
  const id = text(user?.id);
  const company = text(user?.companyID);
  if (id !== undefined) out.userId = id;
  if (company !== undefined) out.companyId = company;
  return out;
}
