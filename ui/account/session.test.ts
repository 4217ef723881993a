import { describe, expect, it } from 'vitest';
import { accountLabel, readSession, rewriteLoginUrl, userIds } from './session';

const ada = { id: 'u1', firstName: 'Ada' };

describe('readSession', () => {
  it.each([
    ['top level', { authenticated: true, user: ada }, true],
    ['under data', { data: { authenticated: true, user: ada } }, true],
    ['user on top, flag under data', { user: ada, data: { authenticated: true } }, true],
    ['flag on top wins over data', { authenticated: false, user: ada, data: { authenticated: true } }, false],
    ['null flag falls back to data', { authenticated: null, data: { authenticated: true, user: ada } }, true],
    ['flag that is no boolean counts as yes', { authenticated: 'yes', user: ada }, true],
    ['missing flag counts as yes', { user: ada }, true],
    ['false flag', { authenticated: false, user: ada }, false],
    ['no user', { authenticated: true }, false],
    ['user that is no object', { authenticated: true, user: 'ada' }, false],
    ['user that is a list', { authenticated: true, user: [ada] }, false],
    ['not an object', 'signed in', false],
    ['null', null, false],
  ])('%s', (_, answer, signedIn) => {
    const s = readSession(answer);
    expect(s.authenticated).toBe(signedIn);
    expect(s.user).toEqual(signedIn ? ada : null);
  });
});

describe('accountLabel', () => {
  it.each([
    [{ firstName: 'Ada', lastName: 'Lovelace', email: 'a@x' }, 'Ada Lovelace'],
    [{ firstName: 'Ada', email: 'a@x' }, 'Ada'],
    [{ lastName: ' Lovelace ' }, 'Lovelace'],
    [{ firstName: '  ', lastName: '', email: 'a@x' }, 'a@x'],
    [{ firstName: 7, email: 'a@x' }, 'a@x'],
    [{ email: '   ' }, 'Kestrune account'],
    [{}, 'Kestrune account'],
    [null, ''],
  ])('%j → %s', (user, label) => {
    expect(accountLabel(user)).toBe(label);
  });
});

describe('rewriteLoginUrl', () => {
  const aliases = ['kestrune.com', 'www.kestrune.com', 'app.kestrune.com'];
  it.each([
    [
      'https://app.kestrune.com/desktop/login?session=s1&x=%20y#f',
      'https://account.kestrune.com/desktop/login?session=s1&x=%20y#f',
    ],
    ['https://WWW.Kestrune.com:8443/a', 'https://account.kestrune.com:8443/a'],
    ['https://other.example/login?s=1', 'https://other.example/login?s=1'],
    ['not a url', 'not a url'],
    ['/relative/path', '/relative/path'],
  ])('%s', (url, want) => {
    expect(rewriteLoginUrl(url, aliases, 'account.kestrune.com')).toBe(want);
  });
  it('leaves the address alone without a canonical host', () => {
    expect(rewriteLoginUrl('https://kestrune.com/a', aliases, '')).toBe('https://kestrune.com/a');
  });
});

describe('userIds', () => {
  it.each([
    [
      { id: 'u', companyID: 'c' },
      { userId: 'u', companyId: 'c' },
    ],
    [{ id: 12, companyID: null }, { userId: '12' }],
    [null, {}],
  ])('%j', (user, ids) => {
    expect(userIds(user)).toEqual(ids);
  });
});
