// An OpenAI-compatible server at the user's own address (the fake under /local/v1, no key):
// adding it, its catalogue, a run in the studio, and the lab's five operations on a model of it.
import {
  assert,
  closeToasts,
  consentAlreadyGiven,
  expectToast,
  openAiReply,
  openStudio,
  pick,
  rail,
  seedModel,
  selectModel,
  typePrompt,
  until,
} from './ui.mjs';
import { dialog, openLab } from './lab.mjs';

const BASE_MESSAGE = 'Base URL must start with http:// or https:// and name a host.';

async function customServerListsAndRuns({ page, dev, fakes }) {
  await openStudio(page, dev);
  await typePrompt(page, 'Say hi');
  await rail(page, 'Providers');
  await page.getByRole('button', { name: 'Add provider' }).click();
  const form = page.locator('.p-dialog', { hasText: 'Add provider' });
  await form.waitFor();
  assert.equal(await form.locator('#provider-base-url').count(), 0, 'no base URL for a fixed provider');
  await pick(page, 'provider-kind', 'OpenAI-compatible (custom URL)');
  assert.equal(await page.locator('#provider-name').inputValue(), 'OpenAI-compatible (custom URL)');
  await form.getByText('API key (optional, encrypted in local database)').waitFor();
  await page.locator('#provider-name').fill('Home server');

  // Without a usable address nothing is saved and the form stays open.
  for (const bad of ['', 'ftp://127.0.0.1/v1', 'http://']) {
    await closeToasts(page).catch(() => {});
    await page.locator('#provider-base-url').fill(bad);
    await form.getByRole('button', { name: 'Save', exact: true }).click();
    await expectToast(page, 'Provider', BASE_MESSAGE);
  }
  assert.deepEqual(await dev.invoke('providers_list'), []);

  await page.locator('#provider-base-url').fill(`  ${fakes.url}/local/v1/ `);
  await form.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Provider', 'Saved.');
  const row = page.locator('.providerRow', { hasText: 'Home server' });
  await row.getByText(`OpenAI-compatible (custom URL) · ${fakes.url}/local/v1 · no key`).waitFor();

  // The catalogue comes from <base>/models.
  await rail(page, 'Models');
  await page.getByRole('button', { name: 'Add model' }).click();
  await page.getByText('Add model to list').waitFor();
  await pick(page, 'model-provider', 'Home server');
  await pick(page, 'model-picker', 'gpt-fake-large');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Models', 'Model saved to your list.');

  await fakes.respond({ path: '/local/v1/chat/completions', status: 200, body: openAiReply('hi from home') });
  await selectModel(page, 'gpt-fake-large');
  // The save toast sits right of the Run button, never over it; it need not be gone.
  await closeToasts(page).catch(() => {});
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await page.getByText('hi from home').first().waitFor();

  const requests = await fakes.requests();
  assert.deepEqual(
    requests.map((r) => `${r.method} ${r.path}`),
    ['GET /local/v1/models', 'POST /local/v1/chat/completions'],
  );
  for (const r of requests) assert.equal(r.headers.authorization, undefined, `${r.path} carries no key`);
  assert.deepEqual(JSON.parse(requests[1].body).messages, [{ role: 'user', content: 'Say hi' }]);

  // Editing keeps the address; the key, once given, goes along as a bearer token.
  await rail(page, 'Providers');
  await page.getByRole('button', { name: 'Edit Home server' }).click();
  assert.equal(await page.locator('#provider-base-url').inputValue(), `${fakes.url}/local/v1`);
  await page.locator('#provider-key').fill('sk-home');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Provider', 'Saved.');
  await row.getByText(`OpenAI-compatible (custom URL) · ${fakes.url}/local/v1 · key stored`).waitFor();
  await fakes.reset();
  await fakes.respond({ path: '/local/v1/chat/completions', status: 200, body: openAiReply('hi again') });
  await closeToasts(page).catch(() => {});
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByText('hi again').first().waitFor();
  const [keyed] = await fakes.requests();
  assert.equal(keyed.headers.authorization, 'Bearer sk-home');
}

/** The chat requests the lab sent to the home server, parsed. */
async function labRequests(fakes) {
  return (await fakes.requests())
    .filter((r) => r.method === 'POST' && r.path === '/local/v1/chat/completions')
    .map((r) => JSON.parse(r.body));
}

/** The newest script wins; a reset would also forget what the fake cloud service has seen. */
async function answerWith(fakes, answer) {
  const content = typeof answer === 'string' ? answer : '```json\n' + JSON.stringify(answer) + '\n```';
  await fakes.respond({ path: '/local/v1/chat/completions', status: 200, body: openAiReply(content) });
}

async function seedHomeModel(dev, fakes) {
  const prov = await dev.invoke('providers_upsert', {
    input: {
      id: null,
      name: 'Home',
      providerKind: 'openai_compatible',
      baseUrl: `${fakes.url}/local/v1`,
      apiKey: null,
      clearApiKey: false,
    },
  });
  await seedModel(dev, prov.id, 'qwen', { displayName: 'Qwen' });
  return { prov, key: `${prov.id}::qwen`, label: 'Qwen (Home)' };
}

async function labEvents(fakes, count) {
  let seen = [];
  try {
    return await until(`${count} lab_assistant_run events`, async () => {
      seen = (await fakes.cloud.state()).events.filter((x) => x.type === 'lab_assistant_run');
      return seen.length >= count ? seen : null;
    });
  } catch (e) {
    e.message += ': got ' + JSON.stringify(seen.map((x) => x.metadata));
    throw e;
  }
}

async function labOnSavedModel({ page, dev, fakes }) {
  const home = await seedHomeModel(dev, fakes);
  await consentAlreadyGiven(page);
  await openStudio(page, dev);
  await page.locator('.statusBarAccount', { hasText: 'Not signed in' }).waitFor();
  await selectModel(page, 'Qwen');
  await typePrompt(page, 'Summarise {{text}}.');

  // Signed out, the prompt offers the saved model instead of signing in.
  await answerWith(fakes, {
    suggestions: [
      {
        title: 'Name the reader',
        rationale: 'Audiences differ.',
        rewrittenPrompt: 'Summarise {{text}} for engineers.',
      },
      { title: 'Only a diff', diff: '+ in 3 bullets' },
      { title: 'Bound it', rewrittenPrompt: 'Summarise {{text}} in 3 bullets.' },
    ],
  });
  await openLab(page, 'Coach');
  const prompt = dialog(page, 'Sign in to use Lab Assistant');
  await prompt.getByText('Or run it with one of your saved models:').waitFor();
  await prompt.getByRole('button', { name: 'Use this model' }).click();
  const coach = dialog(page, 'Coach this prompt');
  await coach.getByText('3 suggestions:').waitFor();
  assert.equal(await coach.locator('.p-dropdown:has(#lab-coach-run-with) .p-dropdown-label').innerText(), home.label);
  const [sent] = await labRequests(fakes);
  assert.equal(sent.model, 'qwen');
  assert.equal(sent.messages[0].role, 'system');
  assert.match(sent.messages[0].content, /"suggestions"/);
  assert.deepEqual(JSON.parse(sent.messages[1].content), {
    currentPrompt: 'Summarise {{text}}.',
    currentModel: home.key,
  });
  assert.deepEqual((await fakes.cloud.state()).labCalls, [], 'nothing goes to the cloud service');

  // Every suggestion with a rewritten prompt becomes a variant of its own beside the original.
  await coach.getByRole('button', { name: 'Add as variants' }).click();
  await coach.waitFor({ state: 'hidden' });
  await expectToast(page, 'Prompt', 'Added 2 variants.');
  assert.deepEqual(await page.locator('.variantLabel').allInnerTexts(), ['v1', 'Name the reader', 'Bound it']);
  assert.equal(await page.locator('#prompt-main').inputValue(), 'Summarise {{text}}.');

  // The choice is remembered: the next press opens the dialog at once, without a sign-in.
  await answerWith(fakes, { translatedPrompt: '<task>Summarise {{text}}.</task>' });
  await openLab(page, 'Translate');
  const translate = dialog(page, 'Translate syntax');
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.locator('#lab-translate-result').waitFor();
  assert.equal(await translate.locator('#lab-translate-result').inputValue(), '<task>Summarise {{text}}.</task>');
  await translate.getByRole('button', { name: 'Apply to editor' }).click();
  await translate.waitFor({ state: 'hidden' });
  assert.equal(await page.locator('#prompt-main').inputValue(), '<task>Summarise {{text}}.</task>');

  await answerWith(fakes, {
    perModelPrompts: [{ modelCode: 'Home::qwen', prompt: 'Composed for Qwen', rationale: 'Short models like lists.' }],
  });
  await openLab(page, 'Compose');
  const compose = dialog(page, 'Compose with AI');
  await compose.locator('#lab-compose-task').fill('Summarise news');
  await compose.getByRole('button', { name: '✨ Generate prompt' }).click();
  await compose.getByText('Why this works: Short models like lists.').waitFor();
  assert.equal(await compose.locator('.labMono').inputValue(), 'Composed for Qwen');
  await compose.getByRole('button', { name: 'Apply to editor' }).click();
  await compose.waitFor({ state: 'hidden' });

  await answerWith(fakes, { result: { suggestedPrompt: 'Optimised for Qwen', rationale: 'Fewer words.' } });
  await openLab(page, 'Optimize');
  const optimize = dialog(page, 'Rewrite for a single target model');
  await optimize.getByRole('button', { name: '✨ Generate suggestion' }).click();
  await optimize.locator('#lab-optimize-result').waitFor();
  assert.equal(await optimize.locator('#lab-optimize-result').inputValue(), 'Optimised for Qwen');
  await optimize.getByRole('button', { name: 'Add as variants' }).click();
  await optimize.waitFor({ state: 'hidden' });
  assert.deepEqual((await page.locator('.variantLabel').allInnerTexts()).at(-1), 'optimized');

  await answerWith(
    fakes,
    'Here you go: {"variants":[{"name":"formal","prompt":"Formal take"},{"name":"casual","prompt":"Casual take"}]}',
  );
  await openLab(page, 'Variations');
  const vary = dialog(page, 'Generate Variations');
  await vary.getByPlaceholder('Variant name (e.g. scientific)').fill('formal');
  await vary.getByPlaceholder('How should this variant differ from the base prompt?').fill('more formal');
  await vary.getByRole('button', { name: 'Add variation' }).click();
  await vary.getByPlaceholder('Variant name (e.g. scientific)').nth(1).fill('casual');
  await vary.getByPlaceholder('How should this variant differ from the base prompt?').nth(1).fill('relaxed');
  await vary.getByRole('button', { name: '✨ Generate 2 variants' }).click();
  await vary.locator('.p-dropdown:has(#lab-variations-variant)').waitFor();
  await closeToasts(page).catch(() => {});
  await vary.getByRole('button', { name: 'Add as variants' }).click();
  await vary.waitFor({ state: 'hidden' });
  await expectToast(page, 'Prompt', 'Added 2 variants.');
  assert.deepEqual((await page.locator('.variantLabel').allInnerTexts()).slice(-2), ['formal', 'casual']);
  const varyInput = JSON.parse((await labRequests(fakes)).at(-1).messages[1].content);
  assert.deepEqual(varyInput.variations, [
    { name: 'formal', instruction: 'more formal' },
    { name: 'casual', instruction: 'relaxed' },
  ]);

  const events = await labEvents(fakes, 6);
  assert.deepEqual(
    events.map((e) => [e.metadata.operation, e.metadata.gate]),
    [
      ['coach', 'blocked'],
      ['coach', 'local'],
      ['translate-syntax', 'local'],
      ['metaprompt', 'local'],
      ['optimize', 'local'],
      ['vary', 'local'],
    ],
  );
}

/** A model that answers nonsense: each dialog shows the message it shows for an empty answer. */
async function labNonsense({ page, dev, fakes }) {
  const home = await seedHomeModel(dev, fakes);
  await page.addInitScript((key) => localStorage.setItem('lumora.lab.run-with', key), home.key);
  await openStudio(page, dev);
  await selectModel(page, 'Qwen');
  await typePrompt(page, 'Write a haiku.');
  await answerWith(fakes, 'I am sorry, I cannot produce JSON today.');

  const cases = [
    [
      'Compose',
      'Compose with AI',
      '✨ Generate prompt',
      'Lab Assistant did not return a usable prompt. Try rephrasing.',
    ],
    [
      'Optimize',
      'Rewrite for a single target model',
      '✨ Generate suggestion',
      'Lab Assistant returned no rewritten prompt. Try again.',
    ],
    ['Translate', 'Translate syntax', '✨ Translate', 'Lab Assistant did not return a translated prompt.'],
    [
      'Variations',
      'Generate Variations',
      '✨ Generate 1 variant',
      'Lab Assistant did not return any variants. Try rephrasing the instructions.',
    ],
  ];
  for (const [button, title, generate, message] of cases) {
    await openLab(page, button);
    const d = dialog(page, title);
    assert.equal(await d.locator('.labRunWith .p-dropdown-label').innerText(), home.label, title);
    if (button === 'Compose') await d.locator('#lab-compose-task').fill('Anything');
    if (button === 'Variations') {
      await d.getByPlaceholder('Variant name (e.g. scientific)').fill('short');
      await d.getByPlaceholder('How should this variant differ from the base prompt?').fill('fewer words');
    }
    await d.getByRole('button', { name: generate }).click();
    await d.locator('.labErrorBox', { hasText: message }).waitFor();
    await d.getByRole('button', { name: 'Cancel' }).click();
    await d.waitFor({ state: 'hidden' });
  }
  await openLab(page, 'Coach');
  const coach = dialog(page, 'Coach this prompt');
  await coach.getByText('No suggestions returned. Your prompt looks solid as-is.').waitFor();
  assert.equal(await coach.getByRole('button', { name: 'Add as variants' }).isDisabled(), true);

  // A failing model shows its failure in the error box.
  await fakes.respond({ path: '/local/v1/chat/completions', status: 503, body: 'overloaded' });
  await coach.locator('.p-dialog-footer').getByRole('button', { name: 'Close' }).click();
  await coach.waitFor({ state: 'hidden' });
  await openLab(page, 'Coach');
  await coach.locator('.labErrorBox', { hasText: 'chat failed (503 Service Unavailable): overloaded' }).waitFor();
  assert.equal(await page.locator('#prompt-main').inputValue(), 'Write a haiku.', 'the editor is untouched');
}

export const customEndpointJourneys = [
  {
    name: 'custom endpoint: a keyless OpenAI-compatible server is added by its base URL, lists its models and runs',
    fakes: true,
    run: customServerListsAndRuns,
  },
  {
    name: 'custom endpoint: the lab runs all five operations on a saved model without sign-in, adds variants and records gate local',
    fakes: true,
    cloud: true,
    timing: { pollIntervalMs: 100, deadlineMs: 60_000, flushDelayMs: 200 },
    run: labOnSavedModel,
  },
  {
    name: 'custom endpoint: a saved model answering nonsense gets each dialog its own empty-answer message',
    fakes: true,
    run: labNonsense,
  },
];
