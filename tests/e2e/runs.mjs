// Journeys through runs that respect providers: waits before retries, Stop during a wait,
// "Retry failed", and the provider's limits in its dialog.
import {
  assert,
  openAiReply,
  chatRequests,
  closeToasts,
  expectToast,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  typePrompt,
  until,
} from './ui.mjs';

const TOO_MANY = JSON.stringify({
  error: { message: 'Rate limit reached', type: 'requests', code: 'rate_limit_exceeded' },
});

async function oneModel(page, dev) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'one');
  await openStudio(page, dev);
  await selectModel(page, 'one');
  await typePrompt(page, 'Ping');
  return prov;
}

async function retryFailedKeepsAnswers({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'one');
  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('first answer') });
  // Exactly one of the two calls fails, whichever comes first.
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 500, body: '{"error":"boom"}', times: 1 });
  await openStudio(page, dev);
  await selectModel(page, 'one');
  await typePrompt(page, 'Ping');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('Pong');
  const retry = page.getByRole('button', { name: 'Retry failed' });
  assert.equal(await retry.count(), 0);
  await page.getByRole('button', { name: 'Run · 2×1 = 2' }).click();
  await expectToast(page, 'Finished', '1 ok, 1 failed.');
  const firstRun = await until('the run in History', async () => {
    const list = await dev.invoke('history_list', {});
    return list.length === 1 && list[0];
  });
  assert.equal(firstRun.failed_count, 1);
  await closeToasts(page);

  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('second answer') });
  await retry.click();
  await expectToast(page, 'Done', '2 runs completed (2 variants × 1 models).');
  assert.equal(await retry.count(), 0, 'nothing left to retry');
  const texts = await page.locator('.matrixCell .cellText').allInnerTexts();
  assert.deepEqual([...texts].sort(), ['first answer', 'second answer']);
  assert.equal(chatRequests(await fakes.requests()).length, 3, 'only the failed cell was sent again');

  // The same run, now in its final state.
  const record = await until('the retried run in History', async () => {
    const list = await dev.invoke('history_list', {});
    return list.length === 1 && list[0].failed_count === 0 && list[0];
  });
  assert.equal(record.run_id, firstRun.run_id);
  assert.equal(record.completed_count, 2);
  assert.equal(record.started_at, firstRun.started_at);
}

async function openAddProvider(page, dev) {
  await openStudio(page, dev);
  await rail(page, 'Providers');
  await page.getByRole('button', { name: 'Add provider' }).click();
  const parallel = page.locator('#provider-parallel');
  const attempts = page.locator('#provider-attempts');
  assert.equal(await parallel.inputValue(), '16');
  assert.equal(await attempts.inputValue(), '4');
  await page.locator('#provider-key').fill('sk-test');
  return { parallel, attempts, save: page.locator('.p-dialog').getByRole('button', { name: 'Save' }) };
}

async function providerLimitsRefused({ page, dev }) {
  const { parallel, attempts, save } = await openAddProvider(page, dev);
  for (const [p, a, message] of [
    ['0', '4', 'Max parallel requests must be a whole number from 1 to 64.'],
    ['65', '4', 'Max parallel requests must be a whole number from 1 to 64.'],
    ['8', '2.5', 'Max attempts must be a whole number from 1 to 10.'],
    ['8', '11', 'Max attempts must be a whole number from 1 to 10.'],
  ]) {
    await parallel.fill(p);
    await attempts.fill(a);
    await save.click();
    await expectToast(page, 'Provider', message);
    await closeToasts(page);
  }
  assert.deepEqual(await dev.invoke('providers_list', {}), [], 'a refused limit stores nothing');
}

async function providerLimitsKept({ page, dev }) {
  const { parallel, attempts, save } = await openAddProvider(page, dev);
  await parallel.fill('20');
  await attempts.fill('6');
  await save.click();
  await expectToast(page, 'Provider', 'Saved.');
  const [stored] = await dev.invoke('providers_list', {});
  assert.equal(stored.max_parallel_requests, 20);
  assert.equal(stored.max_attempts, 6);

  await closeToasts(page);
  await page.getByRole('button', { name: `Edit ${stored.name}` }).click();
  assert.equal(await parallel.inputValue(), '20');
  assert.equal(await attempts.inputValue(), '6');
}

async function waitCountsDown({ page, dev, fakes }) {
  await oneModel(page, dev);
  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('after the wait') });
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 429,
    headers: { 'Retry-After': '3' },
    body: TOO_MANY,
    times: 1,
  });
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  // One cell shows in the result panel, not the matrix; the wait shows there the same.
  const cell = page.locator('.cellWait');
  // Every second of the wait is shown, counting down.
  const seen = new Set();
  await until(
    'the wait to count down to 1 s',
    async () => {
      const text = await cell.innerText().catch(() => '');
      if (text) seen.add(text);
      return seen.has('Rate limited — retry in 1 s (attempt 2 of 4)');
    },
    15_000,
  );
  assert.ok(seen.has('Rate limited — retry in 2 s (attempt 2 of 4)'), [...seen].join(' | '));
  await expectToast(page, 'Done', '1 run(s) completed.');
  assert.equal(await cell.count(), 0, 'the answer clears the wait');
  await page.getByText('after the wait', { exact: true }).waitFor();
}

async function stopEndsWait({ page, dev, fakes }) {
  await oneModel(page, dev);
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 503,
    headers: { 'Retry-After': '60' },
    body: '{"error":"overloaded"}',
  });
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.locator('.cellWait', { hasText: /^Provider unavailable — retry in \d+ s \(attempt 2 of 4\)$/ }).waitFor();
  await page.getByRole('button', { name: 'Stop' }).click();
  await expectToast(page, 'Finished', '0 ok, 1 failed.');
  assert.equal(await page.locator('.cellWait').count(), 0);
  assert.equal(await page.locator('.jobError').innerText(), 'Stopped');
  // Nothing of the stopped call is left to answer: a new run starts and finishes at once.
  await closeToasts(page);
  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('fresh') });
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  assert.equal(chatRequests(await fakes.requests()).length, 2, 'the stopped call was never sent again');
}

export const runJourneys = [
  {
    name: 'Retry failed re-runs only the failed cells into the same run; History keeps its final state',
    fakes: true,
    run: retryFailedKeepsAnswers,
  },
  {
    name: 'the provider dialog refuses Max parallel requests and Max attempts out of range',
    run: providerLimitsRefused,
  },
  {
    name: 'the provider dialog keeps Max parallel requests and Max attempts',
    run: providerLimitsKept,
  },
  {
    name: 'a rate-limited cell counts its wait down and the answer clears it',
    fakes: true,
    run: waitCountsDown,
  },
  {
    name: 'Stop during a wait ends the run at once',
    fakes: true,
    run: stopEndsWait,
  },
];
