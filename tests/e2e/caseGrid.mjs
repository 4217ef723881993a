// Journeys through the results grid of a run over test-case rows, seeded as a saved scenario's
// last run so the grid is shown exactly as a stored run comes back.
import { assert, openScenario, openStudio, pick, seedModel, seedProvider, seedScenario } from './ui.mjs';

/**
 * The stored runs of `rows` rows × `variants` × `models` × `repeat` samples, in the order a run
 * makes them (row, variant, model, sample); `fill(r, v, m, s)` gives each run's own members.
 */
export function gridRuns({ rows, variants, models, repeat = 1, values = (r) => ({ n: String(r + 1) }) }, fill) {
  const runs = [];
  for (let r = 0; r < rows; r++)
    for (let v = 0; v < variants.length; v++)
      for (let m = 0; m < models.length; m++)
        for (let s = 0; s < repeat; s++) {
          const [providerId, modelId] = models[m].split('::');
          runs.push({
            variantId: variants[v].id,
            modelKey: models[m],
            providerId,
            modelId,
            displayLabel: models[m],
            rowId: `row-${r}`,
            rowIndex: r,
            rowValues: values(r),
            ...(repeat > 1 ? { sample: s } : {}),
            assets: [],
            ...fill(r, v, m, s),
          });
        }
  return runs;
}

/** Saves a scenario whose last run is `runs`, over the given variants and selected model keys. */
export async function seedGridScenario(dev, name, variants, models, runs) {
  await seedScenario(dev, name, {
    prompt: variants[0].text,
    promptVariants: variants,
    activeVariantId: variants[0].id,
    selectedModels: models.map((k) => ({ providerType: k.split('::')[0], modelId: k.split('::')[1] })),
    modelParameters: {},
    lastRunSnapshot: { savedAt: '2026-01-01T00:00:00.000Z', runs },
  });
}

const verdict = (passed) => ({ passed, results: [{ name: 'mentions the city', passed, message: '' }] });
const CITIES = ['Paris', 'Rome', 'Oslo'];

/**
 * Per row and sample, the same in every column; columns differ only in latency (+1000 ms per
 * model, +10 ms per variant), so each summary line is known.
 */
function knownSample(r, v, m, s) {
  if (r === 2 && s === 0) return { status: 'failed', error: 'chat failed (500): down' };
  const text = [
    ['Paris', ' Paris\n'],
    ['Rome', 'Milan'],
    [null, 'Oslo'],
  ][r][s];
  return {
    status: 'completed',
    outputText: text,
    latencyMs: 100 * (2 * r + s + 1) + 1000 * m + 10 * v,
    usage: { inputTokens: 10, outputTokens: 2 },
    costUsd: 0.001,
    eval: verdict(text !== 'Milan'),
  };
}

async function gridShowsAndSwitches({ page, dev }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'm0');
  await seedModel(dev, oa.id, 'm1');
  const models = [`${oa.id}::m0`, `${oa.id}::m1`];
  const variants = [
    { id: 'v1', label: 'v1', text: 'Capital of {{city}}?' },
    { id: 'v2', label: 'v2', text: 'Where is {{city}}?' },
  ];
  const runs = gridRuns(
    { rows: 3, variants, models, repeat: 2, values: (r) => ({ city: CITIES[r], lang: r === 0 ? 'fr' : '' }) },
    knownSample,
  );
  await seedGridScenario(dev, 'Cities', variants, models, runs);
  await openStudio(page, dev);
  await openScenario(page, 'Cities');

  const grid = page.locator('.caseGrid');
  await grid.waitFor();
  assert.equal(await page.locator('.matrix').count(), 0);
  assert.equal(await grid.locator('.caseGridCorner').innerText(), 'Row ↓ / Model →');
  assert.deepEqual(await grid.locator('.caseGridColLabel').allInnerTexts(), ['Fake OpenAI::m0', 'Fake OpenAI::m1']);
  // Variant v1 is shown first: latencies 100..600 ms without the failed sample at 500.
  assert.deepEqual(await grid.locator('.caseGridSummary').allInnerTexts(), [
    '4/5 passed (80%) · mean 320 ms · p95 600 ms · 50 → 10 tok · $0.005',
    '4/5 passed (80%) · mean 1320 ms · p95 1600 ms · 50 → 10 tok · $0.005',
  ]);
  const rowHeads = grid.locator('.caseGridRowHead');
  assert.deepEqual(await rowHeads.allInnerTexts(), [
    'Row 1\ncity: Paris · lang: fr',
    'Row 2\ncity: Rome',
    'Row 3\ncity: Oslo',
  ]);

  const cell = (row, col) => grid.locator('.caseGridRow').nth(row).locator('.caseGridCell').nth(col);
  // Identical answers once trimmed are one group with their count.
  assert.deepEqual(await cell(0, 0).locator('.caseGridGroup').allInnerTexts(), ['×2 Paris']);
  assert.equal(await cell(0, 0).locator('.evalMark').innerText(), '2/2 passed');
  assert.deepEqual(await cell(1, 0).locator('.caseGridGroup').allInnerTexts(), ['×1 Rome', '×1 Milan']);
  assert.equal(await cell(1, 0).locator('.evalMark').innerText(), '1/2 passed');
  const failure = await cell(2, 0).locator('.caseGridGroup.cellError').innerText();
  assert.ok(failure.startsWith('×1 ') && failure.includes('down'), failure);
  assert.equal(await cell(2, 0).locator('.evalMark').innerText(), '1/1 passed');
  assert.equal(await cell(0, 1).locator('.cellFoot span').first().innerText(), 'mean 1.15s');

  // The other variant under the same models: each latency 10 ms longer.
  await pick(page, 'grid-fixed', 'v2');
  await grid.locator('.caseGridSummary', { hasText: 'mean 330 ms' }).waitFor();

  await page.getByRole('button', { name: 'Rows × variants' }).click();
  assert.equal(await page.getByRole('button', { name: 'Rows × variants' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await page.getByRole('button', { name: 'Rows × models' }).getAttribute('aria-pressed'), 'false');
  assert.equal(await grid.locator('.caseGridCorner').innerText(), 'Row ↓ / Variant →');
  assert.equal(await page.locator('label[for=grid-fixed]').innerText(), 'Model');
  await pick(page, 'grid-fixed', 'Fake OpenAI::m1');
  await grid.locator('.caseGridSummary', { hasText: 'mean 1320 ms' }).waitFor();
  assert.deepEqual(await grid.locator('.caseGridColLabel').allInnerTexts(), ['v1', 'v2']);
  assert.deepEqual(await grid.locator('.caseGridSummary').allInnerTexts(), [
    '4/5 passed (80%) · mean 1320 ms · p95 1600 ms · 50 → 10 tok · $0.005',
    '4/5 passed (80%) · mean 1330 ms · p95 1610 ms · 50 → 10 tok · $0.005',
  ]);

  // A cell opens the expand dialog with every sample of that row.
  await cell(1, 1).click();
  const dialog = page.locator('.p-dialog', { hasText: 'Sample 2' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('.p-dialog-title').innerText(), 'v2 · Fake OpenAI::m1 · Row 2');
  assert.deepEqual(await dialog.locator('.expandText').allInnerTexts(), ['Rome', 'Milan']);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

async function gridScrollsRows({ page, dev }) {
  const models = ['p::a', 'p::b'];
  const variants = [{ id: 'v1', label: 'v1', text: 'Say {{n}}' }];
  const runs = gridRuns({ rows: 400, variants, models }, (r) => ({
    status: 'completed',
    outputText: `answer ${r + 1}`,
    latencyMs: 10,
  }));
  await seedGridScenario(dev, 'Long table', variants, models, runs);
  await openStudio(page, dev);
  await openScenario(page, 'Long table');
  const grid = page.locator('.caseGridScroll');
  await grid.waitFor();
  // Only the rows in view (and a few either side) are in the page.
  const shown = await page.locator('.caseGridRow').count();
  assert.ok(shown > 0 && shown < 40, `${shown} rows rendered of 400`);
  assert.equal(await grid.getAttribute('aria-rowcount'), '401');
  await grid.evaluate((el) => (el.scrollTop = el.scrollHeight));
  await page.locator('.caseGridRowHead', { hasText: 'Row 400' }).waitFor();
  await page.locator('.caseGridCell', { hasText: 'answer 400' }).first().waitFor();
  assert.equal(
    await page
      .locator('.caseGridRowHead b')
      .filter({ hasText: /^Row 1$/ })
      .count(),
    0,
  );
  assert.ok((await page.locator('.caseGridRow').count()) < 40);
}

export const caseGridJourneys = [
  {
    name: 'a run over test cases shows the grid: summaries, grouped samples, axis switch, expand',
    run: gridShowsAndSwitches,
  },
  {
    name: 'the results grid keeps only the rows in view in the page while scrolling 400 rows',
    run: gridScrollsRows,
  },
];
