// Journeys through prices, costs and the run budget. The fake OpenAI reports 5 tokens in and
// 7 out for every call, so each cost can be worked out by hand.
import {
  assert,
  chatRequests,
  closeToasts,
  expectToast,
  openStudio,
  rail,
  seedMatrix,
  seedModel,
  seedProvider,
  selectModel,
  typePrompt,
} from './ui.mjs';

const PRICE_ERROR = 'Price must be a number of 0 or more (USD per million tokens).';

async function setPrices(page, input, output) {
  await page.locator('#model-price-in').fill(input);
  await page.locator('#model-price-out').fill(output);
  await page.getByRole('button', { name: 'Save changes' }).click();
}

async function costsByHand({ page, dev }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await seedModel(dev, oa.id, 'beta', { inputPricePerMTok: 500, outputPricePerMTok: 3000 });
  await seedModel(dev, oa.id, 'gamma');
  await openStudio(page, dev);

  // Prices are typed in the saved-model dialog; a negative one or a word is refused.
  await page.getByRole('button', { name: 'Edit alpha' }).click();
  await page.locator('.p-dialog', { hasText: 'Edit model' }).waitFor();
  for (const bad of ['-1', 'cheap']) {
    await setPrices(page, bad, '2000');
    await expectToast(page, 'Edit model', PRICE_ERROR);
    await page.locator('#model-price-error', { hasText: PRICE_ERROR }).waitFor();
    await closeToasts(page);
  }
  await setPrices(page, '1000', '2000');
  await expectToast(page, 'Models', 'Model updated.');
  const alpha = (await dev.invoke('saved_models_list')).find((m) => m.modelId === 'alpha');
  assert.deepEqual([alpha.inputPricePerMTok, alpha.outputPricePerMTok], [1000, 2000]);

  for (const m of ['alpha', 'beta', 'gamma']) await selectModel(page, m);
  await typePrompt(page, 'First');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('Second');
  await page.getByRole('button', { name: 'Run · 2×3 = 6' }).click();
  await expectToast(page, 'Done', '6 runs completed (2 variants × 3 models).');

  // alpha: 5 × 1000 / 1e6 + 7 × 2000 / 1e6 = $0.019; beta: 5 × 500 / 1e6 + 7 × 3000 / 1e6 = $0.0235.
  const feet = await page.locator('.matrixCell .cellFoot > span:first-child').allInnerTexts();
  assert.deepEqual(
    feet.map((t) => t.split(' · ').at(-1)),
    ['$0.019', '$0.0235', '—', '$0.019', '$0.0235', '—'],
  );
  assert.ok(
    feet.every((t) => t.includes('5 → 7 tok')),
    feet.join('\n'),
  );
  // 2 × 0.019 + 2 × 0.0235 = $0.085, and gamma's two answers have no price.
  assert.equal(await page.locator('.runCost').innerText(), '$0.085 + 2 unpriced');

  // History keeps each result's cost and lists the run's total.
  await rail(page, 'History');
  await page.locator('.historyCounts', { hasText: '$0.085 + 2 unpriced' }).waitFor();
  await page.locator('.historyRow .treeItem').first().click();
  await page.locator('.historyRunView .responseScenario', { hasText: '$0.085 + 2 unpriced' }).waitFor();
}

async function budgetRefusals({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await typePrompt(page, 'Hello');
  const budget = page.locator('.budgetField input');

  await budget.fill('-2');
  await page.locator('.sendBtn').click();
  await expectToast(page, 'Budget', 'Budget must be a number of 0 or more (USD).');
  await closeToasts(page);
  await budget.fill('0');
  await page.locator('.sendBtn').click();
  await expectToast(page, 'Budget', 'The budget is $0, so nothing was run.');
  assert.equal(chatRequests(await fakes.requests()).length, 0);
  assert.equal(await page.getByText('Run a prompt to see the model response here.').count(), 1);

  // No budget runs as before.
  await closeToasts(page);
  await budget.fill('');
  await page.locator('.sendBtn').click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  assert.equal(chatRequests(await fakes.requests()).length, 1);
}

async function budgetStopsTheRun({ page, dev }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const price = { inputPricePerMTok: 1000, outputPricePerMTok: 2000 };
  for (const m of ['alpha', 'beta', 'gamma']) await seedModel(dev, oa.id, m, price);
  await openStudio(page, dev);
  for (const m of ['alpha', 'beta', 'gamma']) await selectModel(page, m);
  await typePrompt(page, 'Hello');
  // Each call costs $0.019, so the second answer reaches $0.03.
  await page.locator('.budgetField input').fill('0.03');
  await page.locator('.sendBtn').click();
  const toast = page.locator('.p-toast-message', { hasText: 'Budget' });
  await toast.first().waitFor();
  assert.match(await toast.first().innerText(), /Budget reached: \$0\.0(38|57) of \$0\.03/);
}

async function estimateAsked({ page, dev, fakes }) {
  await seedMatrix(dev, 2, 26, { model: { inputPricePerMTok: 1000, outputPricePerMTok: 2000 } });
  await openStudio(page, dev);
  const dialog = page.locator('.p-dialog', { hasText: 'Run estimate' });
  const run = page.getByRole('button', { name: 'Run · 2×26 = 52' });

  // Over 50 calls, the run asks first; Cancel sends nothing.
  await run.click();
  assert.match(await dialog.locator('.estimateText').innerText(), /^About 52 calls, estimated \$\d/);
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'detached' });
  assert.equal(chatRequests(await fakes.requests()).length, 0, 'a cancelled estimate sends nothing');

  await run.click();
  await dialog.getByRole('button', { name: 'Run' }).click();
  await page.locator('.p-toast-message', { hasText: '52 runs completed' }).waitFor();
  assert.equal(chatRequests(await fakes.requests()).length, 52);
}

export const costJourneys = [
  {
    name: 'a run of over 50 calls asks about its estimate first; Cancel sends nothing, Run sends them all',
    fakes: true,
    run: estimateAsked,
  },
  {
    name: 'a 2 × 3 run shows the cost of each cell and of the run as computed by hand; bad prices are refused',
    fakes: true,
    run: costsByHand,
  },
  {
    name: 'a budget that is no number or 0 runs nothing and says so',
    fakes: true,
    run: budgetRefusals,
  },
  {
    name: 'a run stops when its known cost reaches the budget',
    fakes: true,
    run: budgetStopsTheRun,
  },
];
