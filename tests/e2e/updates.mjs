// Journeys through the update flow: a fake release feed served by the fakes
// and read by the devserver's updater stand-in.
import assert from 'node:assert/strict';
import { expectToast, openStudio } from './ui.mjs';

const FEED = '/updater/latest.json';
const PILL = '.updatePillBtn';

function release(version, extra = {}) {
  const entry = { url: 'http://127.0.0.1:9/lumora-desktop', signature: 'not checked before install' };
  return { version, platforms: { 'linux-x86_64': entry, 'linux-aarch64': entry }, ...extra };
}

async function offer(fakes, feed) {
  await fakes.reset();
  await fakes.respond({ method: 'GET', path: FEED, status: 200, body: JSON.stringify(feed) });
}

async function feedReads(fakes) {
  return (await fakes.requests()).filter((r) => r.path === FEED).length;
}

/** Waits until the page has read the feed more often than `before`, then lets the answer reach the screen. */
async function afterNextCheck(page, fakes, before) {
  for (let i = 0; i < 100 && (await feedReads(fakes)) <= before; i++) await page.waitForTimeout(100);
  assert.ok((await feedReads(fakes)) > before, 'the page never read the feed');
  await page.waitForTimeout(500);
}

/** The window gaining focus runs a background check. */
async function focusWindow(page, fakes) {
  const before = await feedReads(fakes);
  await page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await afterNextCheck(page, fakes, before);
}

async function openSettings(page) {
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.locator('.updatesSection').waitFor();
}

async function manualCheck(page) {
  const section = page.locator('.updatesSection');
  await section.getByRole('button', { name: 'Check for updates' }).click();
  await section.getByRole('button', { name: 'Check for updates' }).and(page.locator(':enabled')).waitFor();
  return section;
}

async function offerDismissReloadAndManualCheck({ page, dev, fakes }) {
  await offer(fakes, release('1.1.0', { notes: 'Faster runs\nFewer clicks', pub_date: '2026-12-01T10:00:00Z' }));
  await openStudio(page, dev);
  const pill = page.locator(PILL);
  await pill.waitFor();
  assert.equal((await pill.innerText()).trim(), 'Update 1.0.6 → 1.1.0');
  await pill.hover();
  const tip = page.getByRole('tooltip');
  await tip.waitFor();
  assert.equal(await tip.innerText(), 'Update to 1.1.0 available');

  await pill.click();
  const dialog = page.locator('.p-dialog', { hasText: 'Update available' });
  await dialog.waitFor();
  const text = await dialog.innerText();
  for (const want of [
    'Lumora Desktop',
    '1.0.6',
    '1.1.0',
    'Released ',
    'The app will download the signed update, install it, and relaunch.',
  ])
    assert.ok(text.includes(want), `dialog lacks ${want}: ${text}`);
  assert.equal(await dialog.locator('pre.updateNotes').innerText(), 'Faster runs\nFewer clicks');
  // Closing without "Later" keeps the pill.
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await pill.waitFor();

  await pill.click();
  await dialog.getByRole('button', { name: 'Later' }).click();
  await pill.waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => localStorage.getItem('updater.dismissedVersion')), '1.1.0');

  const before = await feedReads(fakes);
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await afterNextCheck(page, fakes, before);
  assert.equal(await page.locator(PILL).count(), 0, 'the dismissed version came back after a reload');

  // The manual check shows the dismissed version anyway.
  await openSettings(page);
  const section = await manualCheck(page);
  const box = section.locator('.updateInfoBox');
  await box.waitFor();
  assert.match(await box.innerText(), /Update available[\s\S]*1\.0\.6[\s\S]*→[\s\S]*1\.1\.0/);
  assert.equal(await box.locator('pre.updateNotes').innerText(), 'Faster runs\nFewer clicks');
  await box.getByRole('button', { name: 'Cancel' }).click();
  await box.waitFor({ state: 'detached' });

  // A newer release than the dismissed one brings the pill back at the next focus.
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();
  await offer(fakes, release('1.2.0'));
  await focusWindow(page, fakes);
  await page.locator(PILL, { hasText: 'Update 1.0.6 → 1.2.0' }).waitFor();
}

async function unreachableFeedAndBareOffer({ page, dev, fakes }) {
  await fakes.reset();
  await fakes.respond({ method: 'GET', path: FEED, reset: true });
  let facilityMessage = '';
  await dev.invoke('plugin:updater|check').then(
    () => assert.fail('the check of an unreachable feed succeeded'),
    (e) => (facilityMessage = e.message.replace(/^plugin:updater\|check: /, '')),
  );
  assert.ok(facilityMessage.length > 0);

  await openStudio(page, dev);
  await focusWindow(page, fakes);
  assert.equal(await page.locator(PILL).count(), 0, 'a failed background check showed something');
  assert.equal(await page.locator('.p-toast-message').count(), 0, 'a failed background check showed a toast');

  await openSettings(page);
  const section = await manualCheck(page);
  assert.equal(await section.locator('.updateMessage').innerText(), facilityMessage);
  assert.ok(!(await section.innerText()).includes('You are on the latest version.'));

  await offer(fakes, release('1.0.6'));
  await manualCheck(page);
  assert.equal(await section.locator('.updateMessage').innerText(), 'You are on the latest version.');

  // No notes and no date: the notes' stand-in text and no "Released" line, in both places.
  await offer(fakes, release('1.1.0'));
  await manualCheck(page);
  const box = section.locator('.updateInfoBox');
  await box.waitFor();
  assert.equal(await section.locator('.updateMessage').count(), 0);
  assert.ok((await box.innerText()).includes('No release notes provided.'));
  assert.ok(!(await box.innerText()).includes('Released'));

  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();
  await focusWindow(page, fakes);
  await page.locator(PILL).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Update available' });
  assert.ok((await dialog.innerText()).includes('No release notes provided.'));
  assert.ok(!(await dialog.innerText()).includes('Released'));
}

async function failedInstallKeepsDialog({ page, dev, fakes }) {
  await offer(fakes, release('1.1.0'));
  await openStudio(page, dev);
  await page.locator(PILL).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Update available' });
  await dialog.getByRole('button', { name: 'Install & relaunch' }).click();
  // This build has no release key, so nothing can be verified or installed.
  await expectToast(page, 'Update', 'No update public key is configured');
  await dialog.getByRole('button', { name: 'Install & relaunch' }).and(page.locator(':enabled')).waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Later' }).isEnabled(), true);
  await page.locator(PILL).waitFor();
}

export const updateJourneys = [
  {
    name: 'update: an offered 1.1.0 shows the pill, Later hides it across a reload, Settings still shows it',
    fakes: true,
    feed: true,
    run: offerDismissReloadAndManualCheck,
  },
  {
    name: "update: an unreachable feed shows the updater's message; an offer without notes says so",
    fakes: true,
    feed: true,
    run: unreachableFeedAndBareOffer,
  },
  {
    name: 'update: a failed install shows an Update toast and keeps the dialog',
    fakes: true,
    feed: true,
    run: failedInstallKeepsDialog,
  },
];
