import { describe, expect, it } from 'vitest';
import {
  ALREADY_LATEST,
  backgroundResult,
  failureMessage,
  manualMessage,
  manualResult,
  notesText,
  offerFromFacility,
  pillLabel,
  pillTooltip,
  releasedLine,
  type UpdateInfo,
} from './updateModel';

const offer = (version: string, extra: Partial<UpdateInfo> = {}): UpdateInfo => ({
  currentVersion: '1.0.6',
  version,
  ...extra,
});

describe('offerFromFacility', () => {
  it.each<[string, unknown, UpdateInfo | null]>([
    ['null is no offer', null, null],
    ['a list is no offer', ['1.1.0'], null],
    ['no version is no offer', { currentVersion: '1.0.6' }, null],
    ['a blank version is no offer', { currentVersion: '1.0.6', version: '  ' }, null],
    [
      'full offer',
      { currentVersion: '1.0.6', version: '1.1.0', date: '2026-12-01T10:00:00Z', notes: 'Fixes', body: 'Fixes' },
      offer('1.1.0', { date: '2026-12-01T10:00:00Z', notes: 'Fixes' }),
    ],
    [
      'nulls leave date and notes out',
      { currentVersion: '1.0.6', version: '1.1.0', date: null, notes: null },
      offer('1.1.0'),
    ],
    ['empty notes are no notes', { currentVersion: '1.0.6', version: '1.1.0', notes: '', body: '' }, offer('1.1.0')],
    [
      'body stands in for notes',
      { currentVersion: '1.0.6', version: '1.1.0', body: 'From body' },
      offer('1.1.0', { notes: 'From body' }),
    ],
    ['a missing current version reads as empty', { version: '2.0.0' }, { currentVersion: '', version: '2.0.0' }],
  ])('%s', (_name, raw, want) => {
    expect(offerFromFacility(raw)).toEqual(want);
  });
});

describe('backgroundResult: the dismissed version', () => {
  it.each<[string, UpdateInfo | null, string | null, string | null]>([
    ['no offer', null, null, null],
    ['no offer, something dismissed', null, '2.3.0', null],
    ['offer, nothing dismissed', offer('2.3.0'), null, '2.3.0'],
    ['the dismissed version is hidden', offer('2.3.0'), '2.3.0', null],
    ['a newer release shows again', offer('2.4.0'), '2.3.0', '2.4.0'],
    ['exact text only: a leading v differs', offer('v2.3.0'), '2.3.0', 'v2.3.0'],
    ['exact text only: spacing differs', offer('2.3.0'), '2.3.0 ', '2.3.0'],
  ])('%s', (_name, o, dismissed, shown) => {
    expect(backgroundResult(o, dismissed)?.version ?? null).toBe(shown);
  });
});

describe('manual check', () => {
  it('shows the dismissed version anyway and words each outcome', () => {
    const available = manualResult(offer('2.3.0'));
    expect(available).toEqual({ kind: 'available', info: offer('2.3.0') });
    expect(manualMessage(available)).toBe('');
    expect(manualMessage(manualResult(null))).toBe(ALREADY_LATEST);
    expect(ALREADY_LATEST).toBe('You are on the latest version.');
    expect(manualMessage({ kind: 'failed', message: 'Could not fetch the release feed: boom' })).toBe(
      'Could not fetch the release feed: boom',
    );
  });
});

describe('words', () => {
  it('pill, tooltip and notes', () => {
    expect(pillLabel(offer('1.1.0'))).toBe('Update 1.0.6 → 1.1.0');
    expect(pillTooltip(offer('1.1.0'))).toBe('Update to 1.1.0 available');
    expect(notesText(offer('1.1.0'))).toBe('No release notes provided.');
    expect(notesText(offer('1.1.0', { notes: 'line 1\nline 2' }))).toBe('line 1\nline 2');
  });

  it.each<[string | undefined, string | null]>([
    [undefined, null],
    ['2026-12-01T10:00:00Z', 'Released 12/1/2026'],
    ['soon', 'Released soon'],
  ])('released line for %s', (date, want) => {
    expect(releasedLine(date, 'en-US')).toBe(want);
  });

  it.each<[unknown, string]>([
    ['plain text', 'plain text'],
    [new Error('boxed'), 'boxed'],
    [42, '42'],
  ])('failure message of %s', (e, want) => {
    expect(failureMessage(e)).toBe(want);
  });
});
