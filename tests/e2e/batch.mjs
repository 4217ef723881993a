// Journeys of batch runs: a run over a test-case table goes to the OpenAI and Anthropic batch
// services (the fakes), the panel follows each provider's batch to its end, and History holds
// every answer.
import {
  assert,
  chatRequests,
  closeToasts,
  expectToast,
  loadScenario,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  seedScenario,
  until,
} from './ui.mjs';

const COUNTRIES = ['France', 'Italy', 'Spain', 'Peru', 'Chile', 'Japan', 'Kenya', 'Nepal'];
const PRICES = { inputPricePerMTok: 1000, outputPricePerMTok: 2000 };
// The native poller waits this little between status polls here.
const SETTINGS = { batchPollFirstMs: 200, batchPollMaxMs: 1000 };

/** Two accounts with one priced text model each, and a scenario running 8 rows × 2 variants × 2 models. */
async function seedBatchWorld(dev, name) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai', 'sk-oa-test');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic', 'sk-ant-test');
  await seedModel(dev, oa.id, 'gpt-batch', PRICES);
  await seedModel(dev, an.id, 'claude-batch', PRICES);
  const variants = [
    { id: 'v1', label: 'v1', text: 'Capital of {{country}}?' },
    { id: 'v2', label: 'v2', text: 'One fact about {{country}}.' },
  ];
  await seedScenario(dev, name, {
    prompt: variants[0].text,
    promptParameters: { country: 'Nowhere' },
    modelParameters: { max_tokens: 64 },
    selectedModels: [
      { providerType: oa.id, modelId: 'gpt-batch' },
      { providerType: an.id, modelId: 'claude-batch' },
    ],
    promptVariants: variants,
    activeVariantId: 'v1',
    testCases: {
      columns: ['country'],
      rows: COUNTRIES.map((country) => ({ id: country.toLowerCase(), values: { country } })),
    },
    inputSource: 'all',
  });
  return { oa, an };
}

/** Confirms "Run as batch" after checking what the dialog says the run will do. */
async function startBatch(page, calls) {
  await page.getByRole('button', { name: 'Run as batch' }).click();
  const ask = page.locator('.p-dialog', { hasText: 'Run as batch' });
  await ask.getByText(`${calls} calls go to:`).waitFor();
  await ask.getByText(`Fake OpenAI (OpenAI): ${calls / 2} calls, as a batch`).waitFor();
  await ask.getByText(`Fake Anthropic (Anthropic): ${calls / 2} calls, as a batch`).waitFor();
  await ask.getByText(/^Estimated \$[\d.]+ at the batch discount\.$/).waitFor();
  await ask.getByText('Results usually arrive within 24 hours.', { exact: false }).waitFor();
  assert.equal(await ask.getByText('run live').count(), 0);
  await ask.getByRole('button', { name: 'Start batch' }).click();
  await ask.waitFor({ state: 'detached' });
  return page.locator('.p-dialog', { hasText: 'Batch run' });
}

async function batchToHistory({ page, dev, fakes }) {
  await fakes.batch({ pollsToEnd: 1 });
  // A media model is refused before anything is asked.
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, 'fal-ai/flux/dev', { modality: 'image' });
  await seedBatchWorld(dev, 'Capitals in batch');
  await openStudio(page, dev);
  await page.locator('.modelSelectionItem', { hasText: 'fal-ai/flux/dev' }).locator('input[type=checkbox]').click();
  await page.locator('#prompt-main').fill('A picture');
  await page.getByRole('button', { name: 'Run as batch' }).click();
  await expectToast(page, 'Batch run', 'Batch runs take text models only: Fake fal::fal-ai/flux/dev makes images');
  assert.equal(await page.locator('.p-dialog', { hasText: 'Run as batch' }).count(), 0);
  await closeToasts(page);

  await loadScenario(page, 'Capitals in batch');
  await closeToasts(page);
  const panel = await startBatch(page, 32);
  const rows = panel.locator('.batchRow');
  await until('a row per provider', async () => (await rows.count()) === 2);
  // The fake ends each batch after one status poll; the panel follows the updates to the end.
  for (const name of ['Fake OpenAI (OpenAI)', 'Fake Anthropic (Anthropic)']) {
    const row = panel.locator('.batchRow', { hasText: name });
    await row.locator('.batchState', { hasText: 'Completed' }).waitFor({ timeout: 30_000 });
    await row.getByText('16 of 16 done').waitFor();
  }
  await panel.getByText(/^32 of 32 done · 0 failed · cost so far \S+ · estimated \$[\d.]+$/).waitFor();
  await expectToast(page, 'Batch run', 'Finished: 32 ok, 0 failed.');
  assert.equal(await panel.getByRole('button', { name: 'Cancel batch' }).isDisabled(), true);

  // Every call went through a batch service: none was sent live.
  const requests = await fakes.requests();
  assert.equal(chatRequests(requests).length, 0);
  assert.equal(chatRequests(requests, '/anthropic/v1/messages').length, 0);
  assert.ok(requests.some((r) => r.method === 'POST' && r.path === '/oa/v1/batches'));
  assert.ok(requests.some((r) => r.method === 'POST' && r.path === '/anthropic/v1/messages/batches'));

  // History holds every answer at its place: row, variant, model.
  const [summary] = await until('the batch run in the history', async () => {
    const list = await dev.invoke('history_list', {});
    return list.length && list[0].completed_count === 32 ? list : null;
  });
  const run = await dev.invoke('history_get', { runId: summary.run_id });
  assert.equal(run.results.length, 32);
  const expected = COUNTRIES.flatMap((country) =>
    ['v1', 'v2'].flatMap((variant) =>
      ['gpt-batch', 'claude-batch'].map((model) => [country.toLowerCase(), variant, model]),
    ),
  );
  assert.deepEqual(
    run.results.map((r) => [r.row_id, r.variant_id, r.model_id]),
    expected,
  );
  for (const r of run.results) {
    assert.equal(r.status, 'completed', JSON.stringify(r));
    assert.ok(r.output_text, JSON.stringify(r));
  }

  // "Open in History" shows the run, and the History row names it a batch.
  await panel.getByRole('button', { name: 'Open in History' }).click();
  await panel.waitFor({ state: 'detached' });
  await page.locator('.historyRunView').waitFor();
  await page.locator('.historyRow', { hasText: 'Batch: 2 of 2 providers done' }).waitFor();

  // After a reload the page learns of the batch run from the native side's list.
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  await rail(page, 'History');
  await page.locator('.historyRow', { hasText: 'Batch: 2 of 2 providers done' }).click();
  await page.getByRole('button', { name: 'Batch status' }).click();
  await page.locator('.p-dialog', { hasText: 'Batch run' }).getByText('32 of 32 done', { exact: false }).waitFor();
}

async function batchCancelled({ page, dev, fakes }) {
  // The fake keeps the batches going, so the run is still out when it is cancelled.
  await fakes.batch({ pollsToEnd: 1000 });
  await seedBatchWorld(dev, 'Capitals to cancel');
  await openStudio(page, dev);
  await loadScenario(page, 'Capitals to cancel');
  await closeToasts(page);
  const panel = await startBatch(page, 32);
  await until('a row per provider', async () => (await panel.locator('.batchRow').count()) === 2);
  // The run still going shows beside Run too.
  await page.getByRole('button', { name: 'Batch: 0 of 2 providers done' }).waitFor();

  await panel.getByRole('button', { name: 'Cancel batch' }).click();
  const ask = page.locator('.p-dialog', { hasText: 'Cancel this batch run' });
  await ask.getByRole('button', { name: 'Cancel batch' }).click();
  for (const i of [0, 1])
    await panel
      .locator('.batchRow')
      .nth(i)
      .locator('.batchState', { hasText: /Cancelling…|Cancelled/ })
      .waitFor();
  for (const job of await dev.invoke('batch_jobs_list', {}))
    assert.ok(['cancelling', 'cancelled'].includes(job.state), job.state);
}

export const batchJourneys = [
  {
    name: 'a run over test cases goes out as batches and every answer lands in History',
    fakes: true,
    settings: SETTINGS,
    run: batchToHistory,
  },
  {
    name: 'a batch run still going is cancelled at its providers',
    fakes: true,
    settings: SETTINGS,
    run: batchCancelled,
  },
];
