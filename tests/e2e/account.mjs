// Account and usage-statistics journeys against the fake cloud service.
import {
  assert,
  closeToasts,
  consentAlreadyGiven,
  expectToast,
  openStudio,
  seedProvider,
  typePrompt,
  until,
} from './ui.mjs';

const FAST = { pollIntervalMs: 100, deadlineMs: 60_000, flushDelayMs: 200 };

const storage = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

const TOKEN_KEYS = ['orvand-auth.accessToken', 'orvand-auth.refreshToken', 'orvand-auth.type'];

/** Every value in the page's local storage that looks like a token of the fake cloud. */
const tokensInStorage = (page) =>
  page.evaluate(() => Object.values(localStorage).filter((v) => /(^|[^a-z])(at|rt)-\d+-/.test(v)));

const refreshes = async (fakes) => (await fakes.requests()).filter((r) => r.path.endsWith('/auth/refresh'));

/** Signs in at the fake cloud as a browser would, outside the app: a fresh pair of tokens. */
async function freshTokens(fakes) {
  const post = (path) => fetch(fakes.cloud.base + path, { method: 'POST', body: '{}' }).then((r) => r.json());
  const { sessionId } = await post('/auth/desktop/session?mode=login');
  await fakes.cloud.complete(sessionId);
  const polled = await fetch(`${fakes.cloud.base}/auth/desktop/session/${sessionId}`).then((r) => r.json());
  return { accessToken: polled.accessToken, refreshToken: polled.refreshToken };
}

const consentDialog = (page) => page.locator('.p-dialog', { hasText: 'Help improve Lumora Desktop?' });

// The status bar says "Checking account..." until the start-up check settles.
async function expectAccountStatus(page, text) {
  await page.locator('.statusBarAccount', { hasText: new RegExp(`^\\s*${text}\\s*$`) }).waitFor();
}

async function consentTexts({ page, dev, fakes }) {
  await openStudio(page, dev);
  const dialog = consentDialog(page);
  await dialog.waitFor();
  await expectAccountStatus(page, 'Not signed in');
  assert.deepEqual(await refreshes(fakes), [], 'without a session the start asks the service nothing');
  const text = (await dialog.innerText()).replace(/\s+/g, ' ');
  for (const want of [
    'Help improve Lumora Desktop?',
    "We'd like to collect anonymous usage statistics to understand which features matter and to fix bugs faster. Your choice here doesn't affect any feature — the app works the same either way.",
    "What we'd collect:",
    'An anonymous device identifier (random ID stored locally)',
    'App version, OS, and approximate country',
    'Compose, Optimize, Coach, Translate',
    'If you sign in: the link between this device and your account',
    'What we never collect:',
    'Prompt text or AI responses',
    'API keys or credentials',
    'Email addresses or names in event payloads',
    'You can change this any time in Settings → Privacy.',
    'Read the privacy policy →',
  ]) {
    assert.ok(text.includes(want), `consent dialog lacks "${want}" in: ${text}`);
  }
  assert.equal(await dialog.locator('.p-dialog-header-close').count(), 0, 'no close button');
  // A click beside the dialog does not close it.
  await page.mouse.click(5, 5);
  await dialog.waitFor();
  await dialog.getByText('Read the privacy policy →').click();
  await until('the policy to open', async () => (await dev.opened()).includes('https://kestrune.test/privacy'));

  await dialog.getByRole('button', { name: 'No thanks' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(await storage(page, 'telemetry.consent'), 'denied');

  // Escape is another way of closing: it also counts as "No thanks".
  await page.evaluate(() => localStorage.removeItem('telemetry.consent'));
  await page.reload();
  await consentDialog(page).waitFor();
  await page.keyboard.press('Escape');
  await consentDialog(page).waitFor({ state: 'detached' });
  assert.equal(await storage(page, 'telemetry.consent'), 'denied');
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await page.waitForTimeout(500);
  assert.equal(await consentDialog(page).count(), 0, 'an answer is not asked again');
  assert.deepEqual((await fakes.cloud.state()).events, [], 'nothing is sent without consent');
}

async function consentGranted({ page, dev, fakes }) {
  await seedProvider(dev, 'Mine', 'openai', 'sk-secret-never-sent');
  await openStudio(page, dev);
  await consentDialog(page).getByRole('button', { name: 'Yes, help improve' }).click();
  await consentDialog(page).waitFor({ state: 'detached' });
  await typePrompt(page, 'a private prompt text');
  const events = await until('install and launch', async () => {
    const e = (await fakes.cloud.state()).events;
    return e.length >= 2 ? e : null;
  });
  assert.deepEqual(
    events.map((e) => e.type),
    ['install', 'launch'],
  );
  const installId = await dev.invoke('telemetry_install_id');
  const version = await dev.invoke('plugin:app|version');
  for (const e of events) {
    assert.equal(e.installId, installId);
    assert.equal(e.appVersion, version);
    assert.equal(e.os, 'linux');
    assert.equal(e.arch, 'x86_64');
    assert.ok(e.locale, 'a locale');
    assert.match(e.at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.equal(e.userId, undefined);
  }
  const sent = JSON.stringify(await fakes.requests());
  assert.ok(!sent.includes('a private prompt text'), 'no prompt text leaves');
  assert.ok(!sent.includes('sk-secret-never-sent'), 'no key leaves');
  assert.equal(await storage(page, 'telemetry.installSent'), '1');

  // A second start the same day records neither again.
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await page.waitForTimeout(800);
  assert.equal((await fakes.cloud.state()).events.length, 2);
}

async function connectAndLogOut({ page, dev, fakes }) {
  await consentAlreadyGiven(page);
  await openStudio(page, dev);
  await expectAccountStatus(page, 'Not signed in');
  await page.getByRole('button', { name: 'Connect' }).click();
  await page.getByRole('button', { name: 'Waiting browser...' }).waitFor();
  await page.getByRole('button', { name: 'Cancel' }).waitFor();
  const login = await until('the login page to open', async () =>
    (await dev.opened()).find((u) => u.includes('/cloud/login?session=')),
  );
  assert.ok(login.startsWith(fakes.url + '/cloud/login?session=sess-'), login);
  // The user signs in in the browser.
  assert.equal((await fetch(login)).status, 200);

  await expectToast(page, 'Account', 'Connected to Kestrune platform.');
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();
  assert.equal(await page.locator('.authUserLabel').getAttribute('title'), 'Ada Lovelace');
  await page.getByRole('button', { name: 'Log out' }).waitFor();
  await expectAccountStatus(page, 'Ada Lovelace');
  // The native side keeps the session; the page's storage holds no token.
  const kept = await dev.invoke('auth_session_load');
  assert.match(kept.accessToken, /^at-/);
  assert.equal(kept.hasSession, true);
  for (const key of TOKEN_KEYS) assert.equal(await storage(page, key), null, key);
  assert.deepEqual(await tokensInStorage(page), []);

  const signin = await until('the signin event', async () =>
    (await fakes.cloud.state()).events.find((e) => e.type === 'signin'),
  );
  assert.equal(signin.userId, 'user-ada');
  assert.equal(signin.companyId, 'company-7');

  // Signed in, the session is renewed on a timer (shortened here from 25 minutes).
  const firstToken = kept.accessToken;
  await until('a timed refresh', async () =>
    (await refreshes(fakes)).some((r) => /^refreshToken=rt-/.test(r.headers.cookie ?? '')),
  );
  await until('the renewed token', async () => (await dev.invoke('auth_session_load')).accessToken !== firstToken);
  assert.deepEqual(await tokensInStorage(page), []);

  // A reload keeps the session: the stored token is checked at start.
  await page.reload();
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();

  await closeToasts(page).catch(() => {});
  await page.getByRole('button', { name: 'Log out' }).click();
  await expectToast(page, 'Account', 'Logged out.');
  await page.getByRole('button', { name: 'Connect' }).waitFor();
  assert.deepEqual(await dev.invoke('auth_session_load'), { accessToken: null, hasSession: false });
  const signout = await until('the signout event', async () =>
    (await fakes.cloud.state()).events.find((e) => e.type === 'signout'),
  );
  assert.equal(signout.userId, 'user-ada');
  assert.equal(signout.companyId, 'company-7');
  const logout = (await fakes.requests()).find((r) => r.path.endsWith('/auth/logout'));
  assert.match(logout.headers.cookie, /^accessToken=at-[^;]+; refreshToken=rt-/);
}

async function olderTokensMoveToTheNativeSide({ page, dev, fakes }) {
  await consentAlreadyGiven(page);
  const old = await freshTokens(fakes);
  // An older build left the session in the page's storage.
  await page.addInitScript((t) => {
    if (sessionStorage.getItem('e2e.seeded')) return;
    sessionStorage.setItem('e2e.seeded', '1');
    localStorage.setItem('orvand-auth.accessToken', t.accessToken);
    localStorage.setItem('orvand-auth.refreshToken', t.refreshToken);
    localStorage.setItem('orvand-auth.type', 'native');
  }, old);
  await openStudio(page, dev);
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();
  for (const key of TOKEN_KEYS) assert.equal(await storage(page, key), null, key);
  assert.deepEqual(await dev.invoke('auth_session_load'), { accessToken: old.accessToken, hasSession: true });

  // The next start finds the session natively and asks nothing of the old storage.
  await page.reload();
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();
  await fakes.cloud.revoke();
  await page.reload();
  await page.locator('.authUserLabel', { hasText: 'Ada Lovelace' }).waitFor();
  const renewed = (await refreshes(fakes)).at(-1);
  assert.equal(renewed.headers.cookie, `refreshToken=${old.refreshToken}`, 'the handed-over refresh token is used');
  assert.deepEqual(await tokensInStorage(page), []);
}

async function expiredAndCancelled({ page, dev, fakes }) {
  await openStudio(page, dev);
  await fakes.cloud.plan(['pending', 'expired']);
  await page.getByRole('button', { name: 'Connect' }).click();
  await expectToast(page, 'Account', 'Login session expired. Please try again.');
  await page.locator('.statusBarAuthError', { hasText: 'Login session expired. Please try again.' }).waitFor();
  await page.getByRole('button', { name: 'Connect' }).waitFor();
  await closeToasts(page).catch(() => {});

  await fakes.cloud.plan(['pending']);
  await page.getByRole('button', { name: 'Connect' }).click();
  await until('two polls', async () => (await fakes.cloud.state()).sessions.at(-1)?.polls >= 2);
  await page.getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('button', { name: 'Connect' }).waitFor();
  assert.equal(await page.locator('.statusBarAuthError').count(), 0, 'Cancel clears the error');
  const polls = (await fakes.cloud.state()).sessions.at(-1).polls;
  await page.waitForTimeout(600);
  assert.ok((await fakes.cloud.state()).sessions.at(-1).polls <= polls + 1, 'the loop stopped');
  assert.equal(await page.locator('.p-toast-message-error').count(), 0, 'a cancel shows no message');
}

async function privacySection({ page, dev, fakes }) {
  await page.addInitScript(() => {
    if (localStorage.getItem('telemetry.consent') === 'denied' && !localStorage.getItem('e2e.seeded')) {
      localStorage.setItem('telemetry.consent', 'granted');
      localStorage.setItem('e2e.seeded', '1');
    }
  });
  await openStudio(page, dev);
  await until('install and launch', async () => (await fakes.cloud.state()).events.length >= 2);
  await page.getByRole('button', { name: 'Settings' }).click();
  const section = page.locator('section', { has: page.locator('h2', { hasText: 'Privacy' }) });
  await section.waitFor();
  await section
    .getByText(
      'Anonymous usage statistics help us understand which features matter and fix bugs faster. We never collect prompt text, AI responses, or your API keys.',
    )
    .waitFor();
  await section.getByText('Currently sharing anonymous events with Lumora.').waitFor();
  await section.getByText('Send anonymous usage statistics').click();
  await section.getByText('Currently NOT sharing usage data.').waitFor();
  assert.equal(await storage(page, 'telemetry.consent'), 'denied');
  await section.getByText('Send anonymous usage statistics').click();
  await section.getByText('Currently sharing anonymous events with Lumora.').waitFor();
  await section
    .getByText(
      "Deletes the events tied to this install from Lumora's servers and disables further collection on this device.",
    )
    .waitFor();

  const installId = await dev.invoke('telemetry_install_id');
  // Erasing asks first; Cancel leaves the data and the consent as they are.
  const ask = page.locator('.p-dialog', { hasText: 'Delete telemetry data' });
  await section.getByRole('button', { name: 'Delete my telemetry data' }).click();
  await ask
    .getByText(
      "Delete the usage events tied to this install from Lumora's servers and stop collecting them on this device?",
    )
    .waitFor();
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await ask.waitFor({ state: 'detached' });
  await section.getByText('Currently sharing anonymous events with Lumora.').waitFor();
  assert.deepEqual((await fakes.cloud.state()).erases, []);
  assert.equal(await storage(page, 'telemetry.consent'), 'granted');

  await section.getByRole('button', { name: 'Delete my telemetry data' }).click();
  await ask.getByRole('button', { name: 'Delete', exact: true }).click();
  await section.getByText('Currently NOT sharing usage data.').waitFor();
  const state = await fakes.cloud.state();
  assert.deepEqual(state.erases, [installId]);
  assert.equal(await storage(page, 'telemetry.consent'), 'denied');
  assert.equal(await storage(page, 'telemetry.installSent'), null);
  assert.equal(await storage(page, 'telemetry.lastLaunchAt'), null);

  // Nothing is queued afterwards: a view switch would otherwise record install again.
  const before = state.events.length;
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();
  await page.waitForTimeout(800);
  assert.equal((await fakes.cloud.state()).events.length, before);
}

async function noCloudConfigured({ page, dev }) {
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Connect' }).click();
  await expectToast(page, 'Account', 'The cloud service is not configured in this build.');
  assert.equal(await page.locator('.p-toast-message').count(), 1, 'one message and nothing else');
  await page.getByRole('button', { name: 'Connect' }).waitFor();
  await expectAccountStatus(page, 'Not signed in');
  assert.deepEqual(await dev.opened(), []);
}

export const accountJourneys = [
  {
    name: 'first start asks about usage statistics; No thanks and Escape both deny',
    fakes: true,
    cloud: true,
    askConsent: true,
    timing: FAST,
    run: consentTexts,
  },
  {
    name: 'Yes, help improve sends install and launch without prompt text or keys',
    fakes: true,
    cloud: true,
    askConsent: true,
    timing: FAST,
    run: consentGranted,
  },
  {
    name: 'Connect signs in through the browser and Log out clears the session',
    fakes: true,
    cloud: true,
    timing: { ...FAST, refreshEveryMs: 500 },
    run: connectAndLogOut,
  },
  {
    name: 'tokens an older build left in local storage move to the native side once',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: olderTokensMoveToTheNativeSide,
  },
  {
    name: 'an expired sign-in shows its message and Cancel stops without one',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: expiredAndCancelled,
  },
  {
    name: 'the Privacy switch, and Delete my telemetry data after its confirmation',
    fakes: true,
    cloud: true,
    timing: FAST,
    run: privacySection,
  },
  {
    name: 'without a cloud service Connect shows one clear message',
    run: noCloudConfigured,
  },
];
