// Measures saving a scenario with 40 one-MiB images against 40 plain writes of the same
// bytes, and exporting 1,000 results in each format (time and longest main-thread task).
// Run: LUMORA_DEVSERVER=… LUMORA_FAKES=… node tests/e2e/scenarioPerf.mjs
import { randomBytes } from 'node:crypto';
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import {
  closeToasts,
  expectToast,
  LONG_TASKS,
  openStudio,
  pick,
  rail,
  seedModel,
  seedProvider,
  seedScenario,
} from './ui.mjs';

const MIB = 1 << 20;
const note = (s) => console.log(s);

async function saveForty({ page, dev, fakes }) {
  page.setDefaultTimeout(180000);
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  // Letters only, so the fake's scripted body (JSON text) carries exactly one MiB.
  const image = randomBytes(MIB).map((b) => 97 + (b % 26));
  const dataUrl = 'data:image/png;base64,' + image.toString('base64');
  for (let i = 0; i < 40; i++) {
    const endpoint = `fal-ai/bench-${i}`;
    await seedModel(dev, fal.id, endpoint, { modality: 'image' });
    const url = i % 2 ? `${fakes.url}/files/bench-${i}.png` : dataUrl;
    await fakes.respond({ path: `/fal-run/${endpoint}`, status: 200, body: JSON.stringify({ images: [{ url }] }) });
    if (i % 2)
      await fakes.respond({
        method: 'GET',
        path: `/files/bench-${i}.png`,
        status: 200,
        headers: { 'Content-Type': 'image/png' },
        body: image.toString('latin1'),
      });
  }
  await openStudio(page, dev);
  for (const box of await page.locator('.modelSelectionItem input[type=checkbox]').all()) await box.click();
  await page.locator('#prompt-main').fill('bench');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.locator('.p-toast-message', { hasText: '40 run(s) completed.' }).waitFor({ timeout: 300000 });
  await page.locator('.p-dialog', { hasText: 'Compare Results' }).waitFor();
  await page.keyboard.press('Escape');
  await page.locator('.p-dialog').waitFor({ state: 'detached' });
  await closeToasts(page);

  await page.getByRole('button', { name: 'Save Scenario' }).click();
  const started = Date.now();
  await page.locator('.p-dialog').getByRole('button', { name: 'Save' }).click();
  await page.locator('.responseScenario', { hasText: 'Scenario: bench' }).waitFor({ timeout: 600000 });
  const save = Date.now() - started;

  const baseline = await page.evaluate(async (n) => {
    const token = sessionStorage.getItem('lumora-devserver-token');
    const bytes = new Uint8Array(n);
    for (let i = 0; i < n; i++) bytes[i] = (i * 31) & 255;
    const t0 = performance.now();
    for (let i = 0; i < 40; i++) {
      const res = await fetch('/__bridge/invoke', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
        body: JSON.stringify({
          cmd: 'write_bytes_to_downloads',
          args: { relativePath: `base/${i}.bin`, bytes: Array.from(bytes) },
        }),
      });
      const reply = await res.json();
      if (!reply.ok) throw new Error(reply.error);
    }
    return performance.now() - t0;
  }, MIB);

  note(
    `save scenario, 40 x 1 MiB (20 http, 20 data): ${save} ms; 40 plain write_bytes_to_downloads: ${baseline.toFixed(0)} ms`,
  );
}

async function exportThousand({ page, dev, context }) {
  page.setDefaultTimeout(180000);
  const runs = Array.from({ length: 1000 }, (_, i) => ({
    variantId: 'v1',
    modelKey: `p::model-${i}`,
    providerId: 'p',
    modelId: `model-${i}`,
    displayLabel: `p::model-${i}`,
    status: i % 10 ? 'completed' : 'failed',
    outputText: `Reply ${i}, with "quotes", commas\nand a second line. `.repeat(8),
    error: 'chat failed (500): down',
    latencyMs: 100 + i,
    assets: [],
  }));
  await seedScenario(dev, 'Thousand', {
    prompt: 'p {{x}}',
    promptParameters: { x: 'y' },
    modelParameters: { seed: 1 },
    lastRunSnapshot: { savedAt: 'x', runs },
  });
  await context.addInitScript(LONG_TASKS);
  await openStudio(page, dev);
  await rail(page, 'Scenarios');
  await page.locator('.scenarioRow .treeItem', { hasText: 'Thousand' }).click();
  await page.locator('.resultTab').nth(999).waitFor();
  await closeToasts(page);
  for (const [format, label] of [
    ['json', 'JSON (.json)'],
    ['csv', 'CSV (.csv)'],
    ['xlsx', 'Excel (.xlsx)'],
    ['json', 'JSON (.json)'],
  ]) {
    await page.getByRole('button', { name: 'Export', exact: true }).click();
    await pick(page, 'export-format', label);
    await page.evaluate(() => (window.__longest = 0));
    const started = Date.now();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.locator('.p-dialog').getByRole('button', { name: 'Export', exact: true }).click(),
    ]);
    await expectToast(page, 'Export', `Exported 1000 run(s) as ${format.toUpperCase()}.`);
    const ms = Date.now() - started;
    await page.waitForTimeout(300);
    const longest = await page.evaluate(() => window.__longest);
    const size = (await import('node:fs')).statSync(await download.path()).size;
    note(
      `export 1,000 results as ${format}: ${ms} ms, longest task ${longest.toFixed(0)} ms, ${(size / 1024).toFixed(0)} KB`,
    );
    await closeToasts(page);
  }
}

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `load average at start: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
if (process.argv[2] !== 'export') await withWorld(env, saveForty);
if (process.argv[2] !== 'save') await withWorld(env, exportThousand);
