// The whole test-case flow as a user walks it: a CSV imported into the table, every row run, a rule
// filled from the row and a rule a model judges, the grid's summary, an export that carries the row
// values, and a saved scenario that brings the table and its results back.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  closeToasts,
  expectToast,
  openAiReply,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  tab,
  typePrompt,
} from './ui.mjs';

const judgeReply = (pass, reason) =>
  JSON.stringify({
    id: 'm',
    type: 'message',
    role: 'assistant',
    content: [{ type: 'text', text: JSON.stringify({ pass, reason }) }],
    usage: { input_tokens: 5, output_tokens: 2 },
  });

async function exportJson(page) {
  await page.getByRole('button', { name: 'Export', exact: true }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Export Outputs' });
  await dialog.waitFor();
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    dialog.getByRole('button', { name: 'Export', exact: true }).click(),
  ]);
  await dialog.waitFor({ state: 'detached' });
  return JSON.parse(readFileSync(await download.path(), 'utf8'));
}

async function importRunExportKeep({ page, dev, fakes, root }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'answerer');
  await seedModel(dev, an.id, 'judge');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('Paris') });
  await fakes.respond({ path: '/anthropic/v1/messages', status: 200, body: judgeReply(true, 'Names a capital') });

  await openStudio(page, dev);
  await selectModel(page, 'answerer');
  await typePrompt(page, 'Capital of {{country}}?');
  await tab(page, 'Model params');
  await page.locator('#model-params').fill(
    JSON.stringify({
      evaluators: [
        { name: 'expected', type: 'equals', text: '{{expected}}' },
        { name: 'judged', type: 'judge', rubric: 'Names the capital of {{country}}', judgeModel: `${an.id}::judge` },
      ],
    }),
  );

  await tab(page, 'Test cases');
  const csv = join(root, 'capitals.csv');
  writeFileSync(csv, 'country,expected\nFrance,Paris\nItaly,Rome\n');
  await dev.queueDialog([csv]);
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await expectToast(page, 'Test cases', 'Imported 2 rows.');
  await closeToasts(page);
  await page.getByLabel('Inputs', { exact: true }).selectOption('all');
  await page.getByRole('button', { name: 'Run (2)' }).click();
  await expectToast(page, 'Done', '2 run(s) completed.');

  // France passes both rules; Italy's answer is not its {{expected}}, though the judge passes it.
  const grid = page.locator('.caseGrid');
  await grid.locator('.caseGridSummary', { hasText: '1/2 passed (50%)' }).waitFor();
  const cells = grid.locator('.caseGridCell');
  assert.equal(await cells.nth(0).locator('.evalMark').innerText(), '1/1 passed');
  assert.equal(await cells.nth(1).locator('.evalMark').innerText(), '0/1 passed');

  const doc = await exportJson(page);
  await expectToast(page, 'Export', 'Exported 2 run(s) as JSON.');
  assert.deepEqual(
    doc.runs.map((r) => [r.var_country, r.var_expected, r.prompt_compiled]),
    [
      ['France', 'Paris', 'Capital of France?'],
      ['Italy', 'Rome', 'Capital of Italy?'],
    ],
  );
  await closeToasts(page);

  await page.getByRole('button', { name: 'Save Scenario' }).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Save Scenario' });
  await dialog.locator('#scenario-name').fill('Capitals');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await expectToast(page, 'Scenario', 'Scenario saved.');
  await closeToasts(page);

  // A fresh page, emptied, then the scenario: the table and the graded results are back.
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  await grid.waitFor({ state: 'detached' });
  await rail(page, 'Scenarios');
  await page.locator('.scenarioRow .treeItem', { hasText: 'Capitals' }).click();
  await expectToast(page, 'Scenario', 'Loaded “Capitals”.');
  await grid.locator('.caseGridSummary', { hasText: '1/2 passed (50%)' }).waitFor();
  assert.deepEqual(await grid.locator('.caseGridRowHead').allInnerTexts(), [
    'Row 1\ncountry: France · expected: Paris',
    'Row 2\ncountry: Italy · expected: Rome',
  ]);
  await tab(page, 'Test cases');
  assert.equal(await page.getByLabel('expected of row 2', { exact: true }).inputValue(), 'Rome');
  assert.equal(await page.getByLabel('Inputs', { exact: true }).inputValue(), 'all');
}

export const caseFlowJourneys = [
  {
    name: 'import a CSV, run every row with a row rule and a judged rule, export the row values, keep it in a scenario',
    fakes: true,
    run: importRunExportKeep,
  },
];
