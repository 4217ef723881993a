// Journeys through the "Test cases" tab: importing, editing, the input choice and keeping the table.
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  closeToasts,
  expectToast,
  loadScenario,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  tab,
  typePrompt,
  until,
} from './ui.mjs';

const PROMPT = 'Write about {{topic}} in a {{tone}} voice for {{audience}}';

const cell = (page, column, row) => page.getByLabel(`${column} of row ${row}`, { exact: true });

async function importFile(page, dev, path) {
  await dev.queueDialog([path]);
  await page.getByRole('button', { name: 'Import', exact: true }).click();
}

async function saveScenario(page, name) {
  await page.getByRole('button', { name: 'Save Scenario' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Save Scenario' });
  if (name) {
    await dialog.locator('#scenario-name').fill(name);
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'detached' });
  }
}

async function scenarioNamed(dev, name) {
  return (await dev.invoke('scenarios_list')).find((s) => s.name === name);
}

async function importEditSaveReload({ page, dev, root }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await typePrompt(page, PROMPT);
  await tab(page, 'Test cases');
  // The placeholders are the table's columns before anything is imported.
  for (const c of ['topic', 'tone', 'audience']) await page.locator('.casesTable th', { hasText: c }).waitFor();

  // A choice of rows that names none refuses to run (no call is made).
  await page.getByLabel('Inputs', { exact: true }).selectOption('all');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Test cases', 'The Test cases table has no rows to run.');
  await page.getByLabel('Inputs', { exact: true }).selectOption('values');
  await closeToasts(page);

  const csv = join(root, 'cases.csv');
  writeFileSync(csv, '\uFEFFtopic,tone,expected\r\ntea,warm,"hot, brewed"\r\nice,"cold ""and"" hard",frozen\r\n');
  await importFile(page, dev, csv);
  await expectToast(page, 'Test cases', 'Imported 2 rows.');
  const report = page.locator('.casesReport');
  await report.getByText('Matched columns: topic, tone.').waitFor();
  await report.getByText('Placeholders without a column: audience.').waitFor();
  assert.equal(await cell(page, 'tone', 2).inputValue(), 'cold "and" hard');
  assert.equal(await cell(page, 'expected', 1).inputValue(), 'hot, brewed');
  await cell(page, 'tone', 2).fill('icy');
  await cell(page, 'audience', 1).fill('children');

  // Files it cannot take leave the table as it was.
  const bad = [
    ['notes.pdf', '%PDF-1.7 binary', 'This file is not CSV, TSV, XLSX or JSONL.'],
    ['wide.csv', 'a,b,c\n1,2,3\n1,2,3,4\n', 'Row 3 has 4 cells but there are 3 headers.'],
    ['twice.csv', 'topic,tone,topic\n', 'Header "topic" appears twice.'],
    ['rows.jsonl', '{"topic":"tea"}\n[1]\n', 'Line 2 is not a JSON object.'],
  ];
  for (const [name, content, message] of bad) {
    writeFileSync(join(root, name), content);
    await importFile(page, dev, join(root, name));
    await expectToast(page, 'Test cases', message);
  }
  assert.equal(await page.locator('.casesTable tbody tr').count(), 2);
  assert.equal(await cell(page, 'tone', 2).inputValue(), 'icy');
  await closeToasts(page);

  // A row deleted comes back with Undo, at its place.
  await page.locator('.casesTable tbody tr').nth(0).getByRole('button', { name: 'Delete' }).click();
  await expectToast(page, 'Test cases', 'Row 1 deleted.');
  assert.equal(await cell(page, 'topic', 1).inputValue(), 'ice');
  await page.locator('.p-toast-message', { hasText: 'Row 1 deleted.' }).getByRole('button', { name: 'Undo' }).click();
  assert.equal(await cell(page, 'topic', 1).inputValue(), 'tea');
  await page.locator('.casesTable tbody tr').nth(1).getByRole('button', { name: 'Duplicate' }).click();
  assert.equal(await cell(page, 'tone', 3).inputValue(), 'icy');
  await page.locator('.casesTable tbody tr').nth(2).getByRole('button', { name: 'Delete' }).click();
  await closeToasts(page);

  // The input choice, Repeat and the Run button's count.
  const inputs = page.getByLabel('Inputs', { exact: true });
  assert.deepEqual(await inputs.locator('option').allTextContents(), ['Values', 'All rows (2)', 'Selected rows (0)']);
  await page.getByRole('button', { name: 'Run', exact: true }).waitFor();
  await inputs.selectOption('all');
  await page.getByRole('button', { name: 'Run (2)' }).waitFor();
  await page.getByLabel('Repeat', { exact: true }).fill('3');
  await page.getByRole('button', { name: 'Run (6)' }).waitFor();
  await page.getByLabel('Select row 2').check();
  assert.equal(await inputs.locator('option').nth(2).textContent(), 'Selected rows (1)');

  await saveScenario(page, 'tea and ice');
  await expectToast(page, 'Scenario', 'Scenario saved.');
  const saved = await scenarioNamed(dev, 'tea and ice');
  assert.deepEqual(saved.studio_state.testCases, {
    columns: ['topic', 'tone', 'expected', 'audience'],
    rows: [
      { id: 'r1', values: { topic: 'tea', tone: 'warm', expected: 'hot, brewed', audience: 'children' } },
      { id: 'r2', values: { topic: 'ice', tone: 'icy', expected: 'frozen' } },
    ],
  });
  assert.equal(saved.studio_state.inputSource, 'all');
  assert.deepEqual(saved.studio_state.selectedRows, ['r2']);
  assert.equal(saved.studio_state.repeat, 3);

  // The recent session brings the table back after a reload.
  await until('the recent session holds the edit', async () => {
    const s = await dev.invoke('recent_session_load');
    return s?.testCases?.rows?.[1]?.values?.tone === 'icy' && s.repeat === 3;
  });
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await tab(page, 'Test cases');
  assert.equal(await cell(page, 'tone', 2).inputValue(), 'icy');
  assert.equal(await page.getByLabel('Select row 2').isChecked(), true);
  await page.getByRole('button', { name: 'Run (6)' }).waitFor();

  // Reset empties the table; loading the scenario brings it back.
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  await page.locator('.casesTable tbody tr').first().waitFor({ state: 'detached' });
  await loadScenario(page, 'tea and ice');
  await tab(page, 'Test cases');
  assert.equal(await cell(page, 'audience', 1).inputValue(), 'children');
  assert.equal(await page.getByLabel('Inputs', { exact: true }).inputValue(), 'all');

  // The export reads back as the table on screen.
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('button', { name: 'Export CSV' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'test-cases.csv');
  assert.equal(
    readFileSync(await download.path(), 'utf8'),
    '\uFEFFtopic,tone,expected,audience\r\ntea,warm,"hot, brewed",children\r\nice,icy,frozen,\r\n',
  );
}

async function largeTableBesideScenario({ page, dev, root }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await typePrompt(page, 'Summarise {{text}}');
  await tab(page, 'Test cases');
  const tsv = join(root, 'big.tsv');
  const lines = ['text\tnote'];
  for (let i = 1; i <= 1200; i++) lines.push(`passage number ${i} ${'words '.repeat(20)}\tn${i}`);
  writeFileSync(tsv, lines.join('\n'));
  await importFile(page, dev, tsv);
  await expectToast(page, 'Test cases', 'Imported 1,200 rows.');
  await page.locator('.casesReport').getByText('Matched columns: text.').waitFor();
  await page.getByText('Rows 1–50 of 1,200').waitFor();
  await page.getByRole('button', { name: 'Next page' }).click();
  await page.getByText('Rows 51–100 of 1,200').waitFor();
  assert.equal(await cell(page, 'note', 51).inputValue(), 'n51');
  await cell(page, 'note', 51).fill('edited');

  await saveScenario(page, 'big table');
  await expectToast(page, 'Scenario', 'Scenario saved.');
  const saved = await scenarioNamed(dev, 'big table');
  const file = `scenarios/${saved.scenario_id}/test-cases.json`;
  assert.deepEqual(saved.studio_state.testCases, { file, rowCount: 1200, columns: ['text', 'note'] });
  assert.ok(existsSync(join(root, 'data', 'downloads', file)));
  assert.ok(JSON.stringify(saved.studio_state).length < 4000, 'the rows stay out of the saved state');

  // The recent session keeps the large table in its own file too.
  await until('the recent session refers to its table file', async () => {
    const s = await dev.invoke('recent_session_load');
    return s?.testCases?.file === 'session/test-cases.json' && s.testCases.rowCount === 1200;
  });

  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  await loadScenario(page, 'big table');
  await tab(page, 'Test cases');
  await page.getByText('Rows 1–50 of 1,200').waitFor();
  await page.getByRole('button', { name: 'Next page' }).click();
  assert.equal(await cell(page, 'note', 51).inputValue(), 'edited');

  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await tab(page, 'Test cases');
  await page.getByText('Rows 1–50 of 1,200').waitFor();
  await page.getByLabel('Inputs', { exact: true }).selectOption('all');
  // The estimate asked about before a large run counts the rows.
  await page.getByRole('button', { name: 'Run (1200)' }).click();
  const estimate = page.locator('.p-dialog', { hasText: 'Run estimate' });
  await estimate.getByText(/^About 1200 calls, estimated/).waitFor();
  await estimate.getByRole('button', { name: 'Cancel' }).click();
  await estimate.waitFor({ state: 'detached' });
}

async function pasteAndColumns({ page, dev }) {
  await openStudio(page, dev);
  await typePrompt(page, 'Answer {{question}}');
  await tab(page, 'Test cases');
  await page.getByRole('button', { name: 'Paste' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Paste a table' });
  await dialog.getByLabel('Pasted table').fill('question\texpected\r\nWhy?\t"Because\nit is"\r\nHow?\tSo\r\n');
  await dialog.getByRole('button', { name: 'Import table' }).click();
  await dialog.waitFor({ state: 'detached' });
  await expectToast(page, 'Test cases', 'Imported 2 rows.');
  assert.equal(await cell(page, 'expected', 1).inputValue(), 'Because\nit is');
  await page.locator('.casesReport').getByText('Matched columns: question.').waitFor();

  await page.getByLabel('New column name').fill('expected');
  await page.getByRole('button', { name: 'Add column' }).click();
  await expectToast(page, 'Test cases', 'The table already has a column “expected”.');
  await closeToasts(page);
  await page.getByLabel('New column name').fill('notes');
  await page.getByRole('button', { name: 'Add column' }).click();
  await cell(page, 'notes', 2).fill('short');
  // The placeholder's column has no remove button; a column of the user's has, with Undo.
  assert.equal(await page.getByRole('button', { name: 'Remove column question' }).count(), 0);
  await page.getByRole('button', { name: 'Remove column notes' }).click();
  await expectToast(page, 'Test cases', 'Column “notes” removed.');
  await page.locator('.p-toast-message', { hasText: 'removed' }).getByRole('button', { name: 'Undo' }).click();
  assert.equal(await cell(page, 'notes', 2).inputValue(), 'short');
  await page.getByRole('button', { name: 'Add row' }).click();
  await cell(page, 'question', 3).fill('When?');
  await page.getByLabel('Select all rows').check();
  assert.equal(
    await page.getByLabel('Inputs', { exact: true }).locator('option').nth(2).textContent(),
    'Selected rows (3)',
  );
}

export const casesJourneys = [
  {
    name: 'test cases: import a CSV, see the match report, edit, refuse bad files, save, reload and load back',
    run: importEditSaveReload,
  },
  {
    name: 'test cases: a large table is kept in a file beside the scenario and the recent session',
    run: largeTableBesideScenario,
  },
  {
    name: 'test cases: paste from a spreadsheet, add and remove columns, add rows and select them all',
    run: pasteAndColumns,
  },
];
