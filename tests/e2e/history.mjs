// Journeys through the run history and the token counts beside latencies.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  openAiReply,
  closeToasts,
  expectToast,
  openStudio,
  pick,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  tab,
  typePrompt,
} from './ui.mjs';

/** An OpenAI-compatible and an Anthropic text model, both answered by the fakes. */
async function seedTextModels(dev) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'gpt-fake-mini');
  await seedModel(dev, an.id, 'claude-fake-sonnet');
}

async function historyRows(page) {
  await rail(page, 'History');
  const rows = page.locator('.historyRow');
  return rows;
}

async function twoRunsReloadCompareRestore({ page, dev }) {
  await seedTextModels(dev);
  await openStudio(page, dev);
  await selectModel(page, 'gpt-fake-mini');
  await selectModel(page, 'claude-fake-sonnet');

  // Run 1: one variant, two models; the compare dialog opens by itself.
  await typePrompt(page, 'first prompt');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '2 run(s) completed.');
  const compare = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await compare.waitFor();
  // The fakes report 5 input and 7 output tokens for both families.
  const latencies = await compare.locator('.compareCard', { hasText: 'Latency:' }).allInnerTexts();
  assert.equal(latencies.length, 2);
  for (const t of latencies) assert.match(t, /Latency: \d+ ms · 5 → 7 tok/);
  await page.keyboard.press('Escape');
  await compare.waitFor({ state: 'detached' });
  await page.locator('.jobFacts', { hasText: '5 → 7 tok' }).waitFor();
  await closeToasts(page);

  // Run 2: two variants, so the matrix shows tokens in every cell.
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('second prompt');
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Done', '4 runs completed (2 variants × 2 models).');
  const feet = await page.locator('.matrixCell .cellFoot').allInnerTexts();
  assert.equal(feet.length, 4);
  for (const f of feet) assert.match(f, /\d+\.\d\ds · 5 → 7 tok/);
  await closeToasts(page);

  // The workspace (two variants) is saved a moment after the last change; then reload.
  for (let i = 0; i < 50; i++) {
    const session = await dev.invoke('recent_session_load', {});
    if (session?.promptVariants?.length === 2) break;
    await page.waitForTimeout(100);
  }
  // Both runs survive a reload, newest first, with their counts.
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  const rows = await historyRows(page);
  await rows.nth(1).waitFor();
  assert.equal(await rows.count(), 2);
  assert.match(await rows.nth(0).innerText(), /2 models · 4 completed · 0 failed/);
  assert.match(await rows.nth(1).innerText(), /first prompt[\s\S]*2 models · 2 completed · 0 failed/);

  // A current run to compare with (the workspace came back with its two variants).
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Done', '4 runs completed (2 variants × 2 models).');
  await closeToasts(page);

  // The oldest run is listed under its prompt; the newer two under the active variant's.
  await rows.filter({ hasText: 'first prompt' }).locator('.treeItem').click();
  const view = page.locator('.historyRunView');
  await view.waitFor();
  await view.locator('.jobFacts', { hasText: '5 → 7 tok' }).waitFor();
  await view.getByRole('button', { name: 'Compare with current run' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Compare with current run' });
  await dialog.waitFor();
  const cells = dialog.locator('.historyCell');
  assert.equal(await cells.count(), 4, 'two stored cells paired, two only in the current run');
  assert.match(await cells.nth(0).innerText(), /Stored run[\s\S]*first prompt[\s\S]*Current run[\s\S]*first prompt/);
  assert.match(await cells.nth(0).locator('.historyDelta').innerText(), /ms · ±0 → ±0 tok/);
  assert.match(await cells.nth(2).innerText(), /Not in this run/);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  // Restoring brings back the older workspace: one variant with the first prompt.
  await view.getByRole('button', { name: 'Restore workspace' }).click();
  await expectToast(page, 'History', 'Workspace restored.');
  await view.waitFor({ state: 'detached' });
  assert.equal(await page.locator('#prompt-main').inputValue(), 'first prompt');
  assert.equal(await page.locator('.variantChip').count(), 0, 'a single variant shows no chips');
  // Its stored results come back with it, answered as they were.
  assert.equal(await page.locator('.resultTabSuccess').count(), 2);
  assert.equal(await page.locator('.resultTab').count(), 2);
  await page.locator('.jobFacts', { hasText: '5 → 7 tok' }).waitFor();

  // Undo gives back the workspace and results the restore replaced.
  await page
    .locator('.p-toast-message', { hasText: 'Workspace restored.' })
    .getByRole('button', { name: 'Undo' })
    .click();
  await page.locator('.variantChip').nth(1).waitFor();
  assert.equal(await page.locator('#prompt-main').inputValue(), 'second prompt');
  assert.deepEqual(await page.locator('.matrixCell .cellBadge').allInnerTexts(), ['done', 'done', 'done', 'done']);
  await closeToasts(page);

  // Delete asks first; Cancel keeps the run.
  await rows
    .nth(0)
    .getByRole('button', { name: /^Delete run/ })
    .click();
  const confirm = page.locator('.p-dialog', { hasText: 'Delete this run and its media files?' });
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await confirm.waitFor({ state: 'detached' });
  assert.equal(await rows.count(), 3);
  await page.getByRole('button', { name: 'Clear history' }).click();
  await page.locator('.p-dialog').getByRole('button', { name: 'Clear history' }).click();
  await expectToast(page, 'History', 'History cleared.');
  await page.locator('.panelEmpty', { hasText: 'No runs yet.' }).waitFor();
  assert.deepEqual(await dev.invoke('history_list', {}), []);
}

function historyFolders(root) {
  const dir = join(root, 'data', 'downloads', 'history');
  return existsSync(dir) ? readdirSync(dir).sort() : [];
}

async function retentionKeepsOne({ page, dev, root }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, 'fal-ai/flux/dev', { modality: 'image' });
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Settings' }).click();
  const keep = page.getByLabel('Keep the last N runs');
  assert.equal(await keep.inputValue(), '200');
  // What is not a count is refused with the reason, and the count stays.
  const why = page.locator('#history-keep-error');
  await keep.fill('-5');
  await keep.press('Enter');
  assert.equal(await why.innerText(), '“-5” is not a whole number from 0 to 100000. Still keeping the last 200 runs.');
  await keep.fill('1');
  await keep.press('Enter');
  await why.waitFor({ state: 'detached' });
  await keep.fill('abc');
  await keep.press('Enter');
  await why.filter({ hasText: 'Still keeping the last 1 run.' }).waitFor();
  assert.equal(await keep.getAttribute('aria-invalid'), 'true');
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();

  await selectModel(page, 'fal-ai/flux/dev');
  await typePrompt(page, 'a red fox');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await closeToasts(page);
  // The record lands after the media copy; a user sees it in the list before running again.
  let first = [];
  for (let i = 0; i < 100; i++) {
    const listed = await dev.invoke('history_list', {});
    first = historyFolders(root);
    if (listed.length === 1 && first.length === 1) break;
    await page.waitForTimeout(100);
  }
  assert.equal(first.length, 1, 'the first run copied its image below history/');

  await typePrompt(page, 'a blue bird');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  // The new row is listed as soon as it commits; the pruned run's folder goes just after, before
  // the record call answers.
  let listed = [];
  let after = [];
  for (let i = 0; i < 50; i++) {
    listed = await dev.invoke('history_list', {});
    after = historyFolders(root);
    if (listed.length === 1 && listed[0].prompt_line === 'a blue bird' && after.length === 1) break;
    await page.waitForTimeout(100);
  }
  assert.equal(listed.length, 1);
  assert.equal(listed[0].prompt_line, 'a blue bird');
  assert.deepEqual(after, [listed[0].run_id], 'only the newest run keeps a media folder');
  assert.notDeepEqual(after, first);

  // The kept run still shows its image after a reload, from the copied file.
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  const rows = await historyRows(page);
  await rows.first().locator('.treeItem').click();
  const img = page.locator('.historyRunView .imagePreviewViewport img');
  await img.waitFor();
  await page.waitForFunction(() => document.querySelector('.historyRunView .imagePreviewViewport img')?.complete);
  assert.ok((await img.evaluate((i) => i.naturalWidth)) > 0, 'the stored image loads');
}

async function compareTwoStoredRuns({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'gpt-fake-mini');
  await openStudio(page, dev);
  await selectModel(page, 'gpt-fake-mini');
  await tab(page, 'Model params');
  await page
    .locator('#model-params')
    .fill(JSON.stringify({ evaluators: [{ name: 'mentions blue', type: 'contains', text: 'blue' }] }));
  for (const [prompt, answer] of [
    ['Sky, first try', 'The sky is blue and clear'],
    ['Sky, second try', 'The sky is grey and clear today'],
  ]) {
    await typePrompt(page, prompt);
    await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply(answer) });
    await page.getByRole('button', { name: 'Run', exact: true }).click();
    await expectToast(page, 'Done', '1 run(s) completed.');
    await closeToasts(page);
  }
  const rows = await historyRows(page);
  await rows.nth(1).waitFor();

  // Open the newer run, then choose the older as A and the newer as B.
  await rows.nth(0).locator('.treeItem').click();
  const view = page.locator('.historyRunView');
  await view.getByRole('button', { name: 'Compare runs' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Compare stored runs' });
  await dialog.waitFor();
  await pick(page, 'compare-run-a', 'Sky, first try');
  await pick(page, 'compare-run-b', 'Sky, second try');
  const cell = dialog.locator('.historyCell');
  await cell.locator('.diffRemoved', { hasText: 'blue' }).waitFor();
  assert.equal(await cell.count(), 1);
  assert.deepEqual(
    (await cell.locator('.historySideTitle').allInnerTexts()).map((t) => t.slice(0, 4)),
    ['A · ', 'B · '],
  );
  // Words only one side has are marked on that side; the rest reads as it stands.
  assert.deepEqual(await cell.locator('.diffRemoved').allInnerTexts(), ['blue']);
  assert.deepEqual(await cell.locator('.diffAdded').allInnerTexts(), ['grey', ' today']);
  assert.equal(await cell.locator('.historySide').nth(0).locator('pre').innerText(), 'The sky is blue and clear');
  assert.equal(await cell.locator('.historySide').nth(1).locator('pre').innerText(), 'The sky is grey and clear today');
  // The verdict that flipped, by rule, and the latency difference.
  assert.equal(await cell.locator('.evalMark').innerText(), 'verdict passed → failed');
  assert.equal(await cell.locator('.historyRules').innerText(), 'mentions blue: ✓ → ✗');
  assert.match(await cell.locator('.historyDelta').innerText(), /^[+−±]\d* ms$/);
}

export const historyJourneys = [
  {
    name: 'history: two runs with tokens survive a reload; open the older, compare, restore, clear',
    fakes: true,
    run: twoRunsReloadCompareRestore,
  },
  {
    name: 'history: keeping the last 1 run removes the older run and its media folder',
    fakes: true,
    run: retentionKeepsOne,
  },
  {
    name: 'history: two stored runs compare cell by cell with marked differences and flipped verdicts',
    fakes: true,
    run: compareTwoStoredRuns,
  },
];
