// What the update flow decides without a screen: reading the updater's offer,
// the per-version dismissal, the pill's words and the manual check's outcome.

/** An offered release as the updater facility reports it. The native side keeps the offer itself for the install. */
export interface UpdateInfo {
  currentVersion: string;
  version: string;
  date?: string;
  notes?: string;
}

export type ManualCheck =
  { kind: 'available'; info: UpdateInfo } | { kind: 'latest' } | { kind: 'failed'; message: string };

export const NO_NOTES = 'No release notes provided.';
export const ALREADY_LATEST = 'You are on the latest version.';

function text(v: unknown): string | undefined {
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
}

/** The facility answers null, or {currentVersion, version, date, notes, body}. Anything without a version is no offer. */
export function offerFromFacility(raw: unknown): UpdateInfo | null {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) return null;
  const o = raw as Record<string, unknown>;
  const version = text(o.version);
  if (!version) return null;
  const info: UpdateInfo = { currentVersion: typeof o.currentVersion === 'string' ? o.currentVersion : '', version };
  const date = text(o.date);
  if (date) info.date = date;
  const notes = text(o.notes) ?? text(o.body);
  if (notes) info.notes = notes;
  return info;
}

/** A background check hides the version the user dismissed, and only that exact version. */
export function backgroundResult(offer: UpdateInfo | null, dismissed: string | null): UpdateInfo | null {
  if (!offer) return null;
  return dismissed !== null && dismissed === offer.version ? null : offer;
}

/** A manual check shows every offer, the dismissed one too. */
export function manualResult(offer: UpdateInfo | null): ManualCheck {
  return offer ? { kind: 'available', info: offer } : { kind: 'latest' };
}

/** The message a manual check leaves below its button (none when an offer is shown). */
export function manualMessage(check: ManualCheck): string {
  if (check.kind === 'failed') return check.message;
  return check.kind === 'latest' ? ALREADY_LATEST : '';
}

export function pillLabel(info: UpdateInfo): string {
  return `Update ${info.currentVersion} → ${info.version}`;
}

export function pillTooltip(info: UpdateInfo): string {
  return `Update to ${info.version} available`;
}

/** "Released " and the date in the user's date format; a date that cannot be read is shown as it came. */
export function releasedLine(date: string | undefined, locale?: string): string | null {
  if (!date) return null;
  const d = new Date(date);
  return 'Released ' + (Number.isNaN(d.getTime()) ? date : d.toLocaleDateString(locale));
}

export function notesText(info: UpdateInfo): string {
  return info.notes ?? NO_NOTES;
}

/** Rejections of the bridge carry the message string; anything else is turned into text. */
export function failureMessage(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}
