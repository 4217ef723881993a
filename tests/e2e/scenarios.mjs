// Journeys through the scenario library and the export of results.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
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
  until,
} from './ui.mjs';

const FLUX = 'fal-ai/flux/dev';

/** Every file below a folder, as paths relative to it. */
function filesBelow(dir) {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath ?? e.path, e.name).slice(dir.length + 1))
    .sort();
}

async function scenarioNamed(dev, name) {
  const list = await dev.invoke('scenarios_list');
  return list.find((s) => s.name === name);
}

/** A fal.ai image model and an OpenAI image model share a compatibility group. */
async function seedImageModels(dev) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, fal.id, FLUX, { modality: 'image' });
  await seedModel(dev, oa.id, 'pixel-writer', { modality: 'image' });
  return { fal, oa };
}

async function runTwoByTwo(page) {
  await selectModel(page, FLUX);
  await selectModel(page, 'pixel-writer');
  await typePrompt(page, 'a red fox in the snow');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('a blue bird on a wire');
  await page.locator('.variantChip', { hasText: 'v1' }).click();
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Done', '4 runs completed (2 variants × 2 models).');
  await closeToasts(page);
}

async function loadFromPanel(page, name) {
  await rail(page, 'Scenarios');
  await page.locator('.scenarioRow .treeItem', { hasText: name }).click();
  await expectToast(page, 'Scenario', `Loaded “${name}”.`);
}

/** The compare dialog shows every result with its media; returns the image addresses. */
async function comparedImages(page) {
  await page.getByRole('button', { name: 'Compare' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await dialog.waitFor();
  const imgs = dialog.locator('.imagePreviewViewport img');
  await imgs.first().waitFor();
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.p-dialog .imagePreviewViewport img')].every((i) => i.complete),
  );
  const shown = await imgs.evaluateAll((list) => list.map((i) => ({ src: i.getAttribute('src'), w: i.naturalWidth })));
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  return shown;
}

async function saveResetReloadLoad({ page, dev, root }) {
  const { fal } = await seedImageModels(dev);
  await openStudio(page, dev);
  await runTwoByTwo(page);

  await page.getByRole('button', { name: 'Save Scenario' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Save Scenario' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('#scenario-name').inputValue(), 'a red fox in the snow');
  await dialog.locator('#scenario-description').fill('foxes and birds');
  await dialog.locator('#scenario-tags').fill('animals, , demo ');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expectToast(page, 'Scenario', 'Scenario saved.');
  await dialog.waitFor({ state: 'detached' });

  const saved = await scenarioNamed(dev, 'a red fox in the snow');
  assert.ok(saved, 'the scenario is stored');
  assert.equal(saved.description, 'foxes and birds');
  assert.deepEqual(saved.tags, ['animals', 'demo']);
  const runs = saved.studio_state.lastRunSnapshot.runs;
  assert.equal(runs.length, 4);
  const downloads = join(root, 'data', 'downloads');
  const keyFolder = `${fal.id}_fal-ai_flux_dev`;
  // Two variants of one model keep two files (the run history keeps its own copies apart).
  assert.deepEqual(
    filesBelow(downloads).filter((f) => !f.startsWith('history/')),
    [
      `scenarios/${saved.scenario_id}/${keyFolder}/asset_0.png`,
      `scenarios/${saved.scenario_id}/${keyFolder}/asset_1.png`,
    ],
  );
  await page.locator('.breadcrumb', { hasText: 'a red fox in the snow' }).waitFor();
  await page.locator('.responseScenario', { hasText: 'Scenario: a red fox in the snow' }).waitFor();

  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  await page.locator('.breadcrumb', { hasText: 'Untitled scenario' }).waitFor();
  await page.reload();
  await page.locator('.sendBtn').waitFor();

  await loadFromPanel(page, 'a red fox in the snow');
  assert.equal(await page.locator('#prompt-main').inputValue(), 'a red fox in the snow');
  await page.locator('.matrixCell .cellDone').nth(3).waitFor();
  await page.locator('.matrixCell', { hasText: 'echo from pixel-writer: a blue bird on a wire' }).waitFor();
  const images = await comparedImages(page);
  assert.equal(images.length, 2);
  for (const img of images) {
    assert.ok(img.src.startsWith('/__asset/') && img.src.includes('/downloads/scenarios/'), img.src);
    assert.ok(img.w > 0, `${img.src} loads`);
  }

  // Saving the loaded scenario again updates it in place and keeps its media.
  await closeToasts(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await expectToast(page, 'Scenario', 'Scenario updated.');
  assert.equal(await page.locator('.p-dialog', { hasText: 'Save Scenario' }).count(), 0);
  const again = await scenarioNamed(dev, 'a red fox in the snow');
  assert.equal(again.scenario_id, saved.scenario_id);
  assert.equal((await dev.invoke('scenarios_list')).length, 1);
  assert.deepEqual(
    again.studio_state.lastRunSnapshot.runs.map((r) => r.assets),
    runs.map((r) => r.assets),
  );
  await page.getByRole('button', { name: 'Reset' }).click();
  await loadFromPanel(page, 'a red fox in the snow');
  assert.equal((await comparedImages(page)).filter((i) => i.w > 0).length, 2);
}

async function filterDeleteAndMissingMedia({ page, dev, root }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, FLUX, { modality: 'image' });
  for (const [name, description, tags] of [
    ['Alpha fox', 'a quick one', []],
    ['Beta', 'about birds', ['ornithology', 'field notes']],
  ]) {
    await dev.invoke('scenarios_save', {
      input: { scenarioId: null, name, description, tags, studioState: { prompt: name } },
    });
  }
  await openStudio(page, dev);
  await rail(page, 'Scenarios');
  const rows = page.locator('.scenarioRow');
  await rows.nth(1).waitFor();
  await page.getByPlaceholder('Filter scenarios').fill('  FOX ');
  await page.waitForFunction(() => document.querySelectorAll('.scenarioRow').length === 1);
  await page.getByPlaceholder('Filter scenarios').fill('birds');
  await rows.filter({ hasText: 'Beta' }).waitFor();
  assert.equal(await rows.count(), 1);
  // Tags show on their row and are searched.
  assert.deepEqual(await rows.filter({ hasText: 'Beta' }).locator('.treeTag').allTextContents(), [
    'ornithology',
    'field notes',
  ]);
  assert.equal(await rows.filter({ hasText: 'Alpha fox' }).locator('.treeTag').count(), 0);
  await page.getByPlaceholder('Filter scenarios').fill('ORNITH');
  await page.waitForFunction(() => document.querySelectorAll('.scenarioRow').length === 1);
  await rows.filter({ hasText: 'Beta' }).waitFor();
  await page.getByPlaceholder('Filter scenarios').fill('nothing like it');
  await page.getByText('No scenarios match.').waitFor();
  await page.getByPlaceholder('Filter scenarios').fill('');

  await rail(page, 'Models');
  await selectModel(page, FLUX);
  await typePrompt(page, 'a lighthouse at dusk');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await closeToasts(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await page.locator('#scenario-name').fill('Lighthouse');
  await page.locator('.p-dialog').getByRole('button', { name: 'Save' }).click();
  await expectToast(page, 'Scenario', 'Scenario saved.');
  const first = await scenarioNamed(dev, 'Lighthouse');

  // Deleting the loaded scenario keeps the workspace; the next save asks again and makes a new one.
  await closeToasts(page);
  await rail(page, 'Scenarios');
  await page.getByRole('button', { name: 'Delete Lighthouse' }).click();
  await expectToast(page, 'Scenario', 'Deleted.');
  assert.equal(await scenarioNamed(dev, 'Lighthouse'), undefined);
  assert.equal(await page.locator('#prompt-main').inputValue(), 'a lighthouse at dusk');
  await page.locator('.imagePreviewViewport img').waitFor();
  await closeToasts(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  assert.equal(await page.locator('#scenario-name').inputValue(), 'Lighthouse');
  await page.locator('.p-dialog').getByRole('button', { name: 'Save' }).click();
  await expectToast(page, 'Scenario', 'Scenario saved.');
  const second = await scenarioNamed(dev, 'Lighthouse');
  assert.notEqual(second.scenario_id, first.scenario_id);

  // A scenario whose media files are gone still loads with its texts.
  const downloads = join(root, 'data', 'downloads');
  const mine = `scenarios/${second.scenario_id}/`;
  assert.ok(filesBelow(downloads).some((f) => f.startsWith(mine)));
  rmSync(join(downloads, 'scenarios', second.scenario_id), { recursive: true, force: true });
  await closeToasts(page);
  await page.getByRole('button', { name: 'Reset' }).click();
  await closeToasts(page);
  await loadFromPanel(page, 'Lighthouse');
  await page.locator('.jobText', { hasText: 'url:' }).waitFor();
  await page.locator('.resultTabSuccess').waitFor();
  assert.equal(await page.locator('.imagePreviewViewport img').count(), 0);
}

/** The response panel shows model `alpha`'s answer with its tokens and verdict. */
async function alphaShown(page) {
  const panel = page.locator('.resultJobPanel', { hasText: 'echo from alpha: Say hi' });
  await panel.waitFor();
  const facts = await panel.locator('.jobFacts').innerText();
  assert.match(facts, /Latency\s+(first token \d+ ms · )?\d+ ms · 5 → 7 tok/);
  assert.match(facts, /Evaluation\s+Passed/);
}

async function sessionKeepsScenarioAndResults({ page, dev }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await typePrompt(page, 'Say hi');
  await tab(page, 'Model params');
  await page.locator('#model-params').fill('{"evaluators":[{"name":"echoes","type":"contains","text":"echo"}]}');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await closeToasts(page);
  await alphaShown(page);

  // Enter in the name field saves.
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Save Scenario' });
  await dialog.locator('#scenario-name').fill('Greeter');
  await dialog.locator('#scenario-tags').fill('demo');
  await dialog.locator('#scenario-name').press('Enter');
  await expectToast(page, 'Scenario', 'Scenario saved.');
  await dialog.waitFor({ state: 'detached' });
  const saved = await scenarioNamed(dev, 'Greeter');
  assert.deepEqual(saved.studio_state.lastRunSnapshot.runs[0].usage, { inputTokens: 5, outputTokens: 7 });

  // A reload keeps the link and the results: the next save updates, it makes no copy.
  await until('the recent session to hold the scenario and the result', async () => {
    const session = await dev.invoke('recent_session_load');
    return session?.scenario?.id === saved.scenario_id && session.results?.length === 1;
  });
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await page.locator('.breadcrumb', { hasText: 'Greeter' }).waitFor();
  await alphaShown(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await expectToast(page, 'Scenario', 'Scenario updated.');
  const list = await dev.invoke('scenarios_list');
  assert.deepEqual(
    list.map((s) => [s.scenario_id, s.name, s.tags]),
    [[saved.scenario_id, 'Greeter', ['demo']]],
  );
  await closeToasts(page);

  // So does a visit to Settings.
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();
  await page.locator('.breadcrumb', { hasText: 'Greeter' }).waitFor();
  await alphaShown(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await expectToast(page, 'Scenario', 'Scenario updated.');
  assert.equal((await dev.invoke('scenarios_list')).length, 1);
  await closeToasts(page);

  // A loaded scenario shows its tokens and verdicts.
  await page.getByRole('button', { name: 'Reset' }).click();
  await closeToasts(page);
  await page.locator('.breadcrumb', { hasText: 'Untitled scenario' }).waitFor();
  await loadFromPanel(page, 'Greeter');
  await alphaShown(page);
  await page.getByRole('button', { name: 'Compare' }).click();
  const compare = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await compare.getByText('Eval: Passed').waitFor();
  await page.keyboard.press('Escape');
}

async function deleteOffersUndo({ page, dev, root }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, FLUX, { modality: 'image' });
  await openStudio(page, dev);
  await selectModel(page, FLUX);
  await typePrompt(page, 'a lighthouse at dusk');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await closeToasts(page);
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await page.locator('#scenario-name').fill('Lighthouse');
  await page.locator('.p-dialog').getByRole('button', { name: 'Save' }).click();
  await expectToast(page, 'Scenario', 'Scenario saved.');
  await closeToasts(page);
  const saved = await scenarioNamed(dev, 'Lighthouse');
  const media = join(root, 'data', 'downloads', 'scenarios', saved.scenario_id);
  assert.equal(filesBelow(media).length, 1);

  // Undo brings the deleted scenario back, loaded again, with its media.
  await rail(page, 'Scenarios');
  await page.getByRole('button', { name: 'Delete Lighthouse' }).click();
  await page.locator('.breadcrumb', { hasText: 'Untitled scenario' }).waitFor();
  assert.equal(await scenarioNamed(dev, 'Lighthouse'), undefined);
  await page.locator('.p-toast-message', { hasText: 'Deleted.' }).getByRole('button', { name: 'Undo' }).click();
  await page.locator('.scenarioRow', { hasText: 'Lighthouse' }).waitFor();
  await page.locator('.breadcrumb', { hasText: 'Lighthouse' }).waitFor();
  const back = await scenarioNamed(dev, 'Lighthouse');
  assert.equal(back.scenario_id, saved.scenario_id);
  assert.deepEqual(back.studio_state, saved.studio_state);
  assert.equal(filesBelow(media).length, 1);

  // Once the deletion is final, its media go.
  await page.getByRole('button', { name: 'Delete Lighthouse' }).click();
  await expectToast(page, 'Scenario', 'Deleted.');
  assert.equal(filesBelow(media).length, 1, 'kept while the deletion can be undone');
  await closeToasts(page);
  await until('the media folder to go', () => !existsSync(media));
  assert.equal(await scenarioNamed(dev, 'Lighthouse'), undefined);
  await page.getByText('No scenarios match.').waitFor();
}

const XLSX_READER = `
import json, sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1], read_only=True)
print(json.dumps({n: [list(r) for r in wb[n].iter_rows(values_only=True)] for n in wb.sheetnames}))
`;

async function exportDownload(page, format) {
  await page.getByRole('button', { name: 'Export', exact: true }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Export Outputs' });
  await dialog.waitFor();
  await pick(page, 'export-format', format);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    dialog.getByRole('button', { name: 'Export', exact: true }).click(),
  ]);
  await dialog.waitFor({ state: 'detached' });
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

async function exportThreeFormats({ page, dev, fakes, root }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await seedModel(dev, oa.id, 'beta');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 500, body: '{"error":{"message":"down"}}', times: 1 });
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await selectModel(page, 'beta');
  await typePrompt(page, 'Hi {{ who }}, say "yes", please');
  await tab(page, 'Values');
  await page.locator('#ph-who').fill('Ann');
  await tab(page, 'Prompt');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('ID');
  await page.locator('.variantChip', { hasText: 'v1' }).click();
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Finished', '3 ok, 1 failed.');
  await closeToasts(page);

  const stampedName = (ext) => new RegExp(`^lumora-session-untitled-scenario-\\d{8}-\\d{6}\\.${ext}$`);

  const json = await exportDownload(page, 'JSON (.json)');
  await expectToast(page, 'Export', 'Exported 4 run(s) as JSON.');
  assert.match(json.name, stampedName('json'));
  const doc = JSON.parse(json.bytes.toString('utf8'));
  assert.deepEqual(Object.keys(doc), ['exportVersion', 'exportedAt', 'sessionId', 'scenarioName', 'options', 'runs']);
  assert.equal(doc.scenarioName, 'untitled-scenario');
  assert.match(doc.sessionId, /^session-\d+$/);
  assert.deepEqual(
    doc.runs.map((r) => r.run_id),
    ['run_001', 'run_002', 'run_003', 'run_004'],
  );
  assert.deepEqual(doc.runs.map((r) => r.status).sort(), ['completed', 'completed', 'completed', 'failed']);
  assert.equal(doc.runs[0].prompt_compiled, 'Hi Ann, say "yes", please');
  assert.equal(doc.runs[0].rating_score, null);
  // Each row carries the prompt of the variant that produced it, whichever variant is active.
  assert.deepEqual(
    doc.runs.map((r) => [r.variant_id, r.variant_name, r.prompt_template]),
    [
      ['v1', 'v1', 'Hi {{ who }}, say "yes", please'],
      ['v1', 'v1', 'Hi {{ who }}, say "yes", please'],
      ['v2', 'v2', 'ID'],
      ['v2', 'v2', 'ID'],
    ],
  );
  assert.deepEqual(Object.keys(doc.runs[0]).slice(-6), [
    'variant_id',
    'variant_name',
    'input_tokens',
    'output_tokens',
    'cost_usd',
    'evaluator_verdicts',
  ]);

  await closeToasts(page);
  const csv = await exportDownload(page, 'CSV (.csv)');
  await expectToast(page, 'Export', 'Exported 4 run(s) as CSV.');
  assert.match(csv.name, stampedName('csv'));
  assert.deepEqual([...csv.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  const text = csv.bytes.subarray(3).toString('utf8');
  assert.ok(text.startsWith('session_id,scenario_name,run_id,timestamp,provider_id,model_id,model_label,status,'));
  assert.ok(!text.endsWith('\n'));
  assert.ok(text.includes(',"Hi {{ who }}, say ""yes"", please","Hi Ann, say ""yes"", please",'), text);
  assert.ok(!text.includes('total_runs'));

  await closeToasts(page);
  // The format and options stay as chosen while the studio is open.
  await page.getByRole('button', { name: 'Export', exact: true }).click();
  await page
    .locator('.p-dialog .p-dropdown:has(#export-format) .p-dropdown-label', { hasText: 'CSV (.csv)' })
    .waitFor();
  await page.locator('label[for=export-includeRatings]').click();
  await page.getByRole('button', { name: 'Cancel' }).click();
  const xlsx = await exportDownload(page, 'Excel (.xlsx)');
  await expectToast(page, 'Export', 'Exported 4 run(s) as XLSX.');
  assert.match(xlsx.name, stampedName('xlsx'));
  assert.equal(xlsx.bytes.subarray(0, 2).toString('latin1'), 'PK');
  const file = join(root, 'export.xlsx');
  writeFileSync(file, xlsx.bytes);
  const read = spawnSync('/usr/bin/python3', ['-c', XLSX_READER, file], { encoding: 'utf8' });
  rmSync(file, { force: true });
  assert.equal(read.status, 0, read.stderr);
  const book = JSON.parse(read.stdout);
  assert.deepEqual(Object.keys(book), ['runs', 'summary']);
  assert.equal(book.runs.length, 5);
  assert.ok(!book.runs[0].includes('rating_score'), 'ratings were switched off');
  assert.deepEqual(book.runs[0].slice(0, 3), ['session_id', 'scenario_name', 'run_id']);
  const summary = Object.fromEntries(book.summary.slice(1));
  assert.equal(summary.total_runs, 4);
  assert.equal(summary.completed_runs, 3);
  assert.equal(summary.failed_runs, 1);
  assert.equal(summary.include_ratings, false);
  assert.equal(summary.scenario_name, 'untitled-scenario');
}

export const scenarioJourneys = [
  {
    name: 'scenario: a 2x2 run with a fal.ai image is saved, reloaded, loaded and updated with its media',
    fakes: true,
    run: saveResetReloadLoad,
  },
  {
    name: 'scenario: filter, delete the loaded one and save anew, load without its media files',
    fakes: true,
    run: filterDeleteAndMissingMedia,
  },
  {
    name: 'scenario: the loaded link and the results outlast a reload and Settings; tokens and verdicts load back',
    fakes: true,
    run: sessionKeepsScenarioAndResults,
  },
  {
    name: 'scenario: a deletion can be undone, and its media go once it is final',
    fakes: true,
    run: deleteOffersUndo,
  },
  {
    name: 'export: the same run as JSON, CSV and XLSX',
    fakes: true,
    run: exportThreeFormats,
  },
];
