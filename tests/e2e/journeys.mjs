// Browser journeys through the studio, each on a fresh data directory.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  chatRequests,
  closeToasts,
  expectToast,
  openStudio,
  paramsJson,
  pick,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  tab,
  typePrompt,
} from './ui.mjs';
import { scenarioJourneys } from './scenarios.mjs';

const openAiReply = (content) =>
  JSON.stringify({
    id: 'c1',
    object: 'chat.completion',
    choices: [{ index: 0, message: { role: 'assistant', content } }],
  });

async function firstStart({ page, dev }) {
  // The provider list is held back until the loading screen has been seen.
  let release;
  const held = new Promise((r) => (release = r));
  await page.route('**/__bridge/invoke', async (route) => {
    if (route.request().postDataJSON()?.cmd === 'providers_list') await held;
    await route.continue();
  });
  await page.goto(dev.address, { waitUntil: 'commit' });
  await page.getByText('Loading workspace…').waitFor();
  release();
  await page.locator('.sendBtn').waitFor();
  await page.unrouteAll();
  assert.equal(await page.title(), 'Lumora Desktop');
  assert.equal(await page.locator('html').getAttribute('lang'), 'en');
  await page.getByText('No saved models yet. Use + to add a provider model and set its modality.').waitFor();
  await page.getByText('Run a prompt to see the model response here.').waitFor();
  await page.getByText('Select models in the sidebar, then compose your prompt').waitFor();
  assert.equal(await page.locator('.breadcrumb b').textContent(), 'Untitled scenario');
  assert.equal(await page.locator('.sendBtn').isDisabled(), true);
  assert.equal(await page.getByRole('button', { name: 'Add model' }).isDisabled(), true);
  assert.match(await page.locator('.statusBarVersion').textContent(), /^Lumora Desktop v1\.0\.6$/);
  await rail(page, 'Providers');
  await page.getByText('No providers yet.').waitFor();
}

async function providerKeepsKey({ page, dev }) {
  await openStudio(page, dev);
  await typePrompt(page, 'kept while providers reload');
  await rail(page, 'Providers');
  await page.getByRole('button', { name: 'Add provider' }).click();
  await page.getByText('Add provider', { exact: true }).last().waitFor();
  await pick(page, 'provider-kind', 'Anthropic');
  assert.equal(await page.locator('#provider-name').inputValue(), 'Anthropic');
  await pick(page, 'provider-kind', 'OpenAI');
  assert.equal(await page.locator('#provider-name').inputValue(), 'OpenAI');
  await page.locator('#provider-key').fill('sk-secret-1');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Provider', 'Saved.');
  await page.locator('.providerRow', { hasText: 'OpenAI · key stored' }).waitFor();
  assert.equal(await page.locator('#prompt-main').inputValue(), 'kept while providers reload');

  await page.getByRole('button', { name: 'Edit OpenAI' }).click();
  assert.equal(await page.locator('#provider-key').inputValue(), '');
  await pick(page, 'provider-kind', 'Anthropic');
  assert.equal(await page.locator('#provider-name').inputValue(), 'OpenAI');
  await pick(page, 'provider-kind', 'OpenAI');
  await page.locator('#provider-name').fill('Team OpenAI');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Provider', 'Saved.');
  await page.locator('.providerRow', { hasText: 'Team OpenAI' }).getByText('key stored').waitFor();
  const [stored] = await dev.invoke('providers_list');
  assert.equal(stored.has_api_key, true);
  assert.equal(stored.name, 'Team OpenAI');
}

async function catalogueAndCompatibility({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'painter', {
    modality: 'image',
    referenceImage: true,
  });
  await fakes.respond({
    method: 'GET',
    path: '/oa/v1/models',
    status: 200,
    body: JSON.stringify({
      object: 'list',
      data: [{ id: 'gpt-fake-1' }, { id: 'gpt-fake-2' }],
    }),
  });
  await dev.invoke('providers_upsert', {
    input: { id: null, name: 'Keyless', providerKind: 'anthropic', apiKey: null, clearApiKey: false },
  });
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Add model' }).click();
  await page.getByText('Add model to list').waitFor();
  // A catalogue that cannot be listed is explained inside the dialog, which stays usable.
  await pick(page, 'model-provider', 'Keyless');
  const alert = page.getByRole('alert');
  await alert.getByText("Couldn't load models from this provider").waitFor();
  assert.match(await alert.textContent(), /API key is required/);
  await pick(page, 'model-provider', 'Fake OpenAI');
  await pick(page, 'model-picker', 'gpt-fake-2');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Models', 'Model saved to your list.');
  await page.locator('.modelSelectionItem', { hasText: 'gpt-fake-2' }).waitFor();
  assert.equal(await page.locator('.panelCount').textContent(), '2');

  await selectModel(page, 'gpt-fake-2');
  await page.getByText('Multi-model run · 1 model(s) selected').waitFor();
  assert.equal(await page.locator('.modelSelectionItem', { hasText: 'painter' }).count(), 0);
  assert.equal(await page.locator('.panelCount').textContent(), '1');
  await selectModel(page, 'gpt-fake-2');
  await selectModel(page, 'painter');
  await page.locator('.modelSelectionItem', { hasText: 'gpt-fake-2' }).waitFor({ state: 'detached' });
  await page.locator('.modelSelectionItem', { hasText: 'painter' }).getByText('ref img').waitFor();
}

async function composeAndRunMatrix({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'alpha');
  await seedModel(dev, prov.id, 'beta');
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 200,
    body: openAiReply('Hello Ann, nice to meet you'),
  });
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await selectModel(page, 'beta');

  await typePrompt(page, 'Hello {{ name }} and {name}');
  await tab(page, 'Values');
  await page.locator('#ph-name').fill('Ann');

  await tab(page, 'Prompt');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.getByText('Prompt variants').waitFor();
  assert.equal(await page.locator('#prompt-main').inputValue(), '');
  await page.locator('#prompt-main').fill('Second {name}');
  await page.locator('.variantChip', { hasText: 'v1' }).click();
  assert.equal(await page.locator('#prompt-main').inputValue(), 'Hello {{ name }} and {name}');
  await page.locator('.variantChip', { hasText: 'v2' }).dblclick();
  await page.locator('.variantRename').fill('beta-variant');
  await page.locator('.variantRename').press('Enter');
  await page.locator('.variantChip', { hasText: 'beta-variant' }).waitFor();
  // The double click also switched to the renamed variant, so that is the one duplicated.
  await page.getByRole('button', { name: '+ Duplicate' }).click();
  assert.equal(await page.locator('.variantChip').count(), 3);
  assert.equal(await page.locator('#prompt-main').inputValue(), 'Second {name}');
  await page.locator('.variantChip', { hasText: 'v3' }).getByTitle('Delete this variant').click();
  assert.equal(await page.locator('.variantChip').count(), 2);

  await tab(page, 'Model params');
  await page.locator('#param-seed').fill('42');
  await page.locator('#param-seed').press('Enter');
  await pick(page, 'param-effort', 'High');
  await page.getByPlaceholder('Evaluator name').fill('greets Ann');
  await page.getByPlaceholder('Value').fill('ann');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await page.locator('.evaluators .p-dropdown').click();
  await page.locator('.p-dropdown-item', { hasText: 'Min length' }).click();
  await page.getByPlaceholder('Number').fill('5');
  await page.getByRole('button', { name: 'Add', exact: true }).click();
  await page.getByText('Evaluator 2 · minLength').waitFor();
  const params = await paramsJson(page);
  assert.equal(params.seed, 42);
  assert.deepEqual(
    [params.reasoningEffort, params.reasoning_effort, params.reasoning.effort],
    ['high', 'high', 'high'],
  );
  assert.equal(params.evaluators.length, 2);

  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Done', '4 runs completed (2 variants × 2 models).');
  await page.getByText('Variant ↓ / Model →').waitFor();
  await page.locator('.matrixCell .evalMark').nth(3).waitFor();
  assert.equal(await page.locator('.matrixCell .cellDone').count(), 4);
  assert.equal(await page.locator('.matrixCell .evalMark', { hasText: 'eval ✓' }).count(), 4);

  const sent = chatRequests(await fakes.requests())
    .map((b) => b.messages[0].content)
    .sort();
  assert.deepEqual(sent, ['Hello Ann and Ann', 'Hello Ann and Ann', 'Second Ann', 'Second Ann']);
  await page.locator('.matrixCell').first().getByRole('button', { name: 'Expand' }).click();
  await page
    .locator('.p-dialog .expandText', {
      hasText: 'Hello Ann, nice to meet you',
    })
    .waitFor();
}

async function compareAndFailure({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'one');
  await seedModel(dev, oa.id, 'two');
  await seedModel(dev, an.id, 'three');
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 200,
    body: openAiReply('<b>bold</b> reply'),
  });
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 200,
    body: JSON.stringify({
      id: 'm',
      type: 'message',
      role: 'assistant',
      content: [{ type: 'text', text: 'claude says hi' }],
    }),
  });
  await openStudio(page, dev);
  for (const m of ['one', 'two', 'three']) await selectModel(page, m);
  await typePrompt(page, 'Ping');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '3 run(s) completed.');
  const dialog = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('.compareCard').count(), 3);
  await dialog.getByText('<b>bold</b> reply').first().waitFor();
  assert.equal(await dialog.locator('.compareCard b').count(), 0);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  const body429 = '{"error":{"message":"Rate limited"}}';
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 429,
    body: body429,
  });
  await closeToasts(page);
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Finished', '2 ok, 1 failed.');
  await page.locator('.resultTabFailed').click();
  // The gateway's message is shown unchanged: status (with its reason phrase) and the body.
  const shown = await page.locator('.jobError').textContent();
  assert.match(shown, /^chat failed \(429( Too Many Requests)?\): /);
  assert.ok(shown.endsWith(body429), shown);
  assert.equal(await page.locator('.p-dialog', { hasText: 'Compare Results' }).count(), 0);
}

// A 1x1 transparent PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

async function falReferenceImage({ page, dev, fakes, root }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  const endpoint = 'fal-ai/flux/dev/image-to-image';
  await seedModel(dev, fal.id, endpoint, {
    modality: 'image',
    referenceImage: true,
  });
  const picture = join(root, 'reference.png');
  writeFileSync(picture, PNG);
  const produced = 'data:image/png;base64,' + PNG.toString('base64');
  await fakes.respond({
    path: `/fal-run/${endpoint}`,
    status: 200,
    body: JSON.stringify({
      images: [{ url: produced, content_type: 'image/png' }],
      seed: 1,
    }),
  });
  await openStudio(page, dev);
  await selectModel(page, endpoint);
  const column = page.getByRole('region', { name: 'fal.ai inputs' });
  await column.getByText('fal.ai · inputs').waitFor();
  await column.getByText('Reference image', { exact: true }).waitFor();
  await dev.queueDialog([picture]);
  await column.getByRole('button', { name: 'Choose file…' }).click();
  await column.getByText('reference.png').waitFor();
  await column.getByRole('button', { name: 'Clear Reference image' }).click();
  await column.getByText('reference.png').waitFor({ state: 'detached' });
  await dev.queueDialog([picture]);
  await column.getByRole('button', { name: 'Choose file…' }).click();
  await column.getByRole('button', { name: 'Change…' }).waitFor();
  await typePrompt(page, 'a cat in the style of the reference');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  const img = page.locator('.imagePreviewViewport img');
  await img.waitFor();
  assert.equal(await img.getAttribute('src'), produced);
  const reqs = (await fakes.requests()).filter((r) => r.path === `/fal-run/${endpoint}`);
  assert.equal(reqs.length, 1);
  assert.ok(reqs[0].body.includes('data:image/png;base64,' + PNG.toString('base64')), reqs[0].body);
}

async function reloadAppearanceSettings({ page, dev }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'kept-model');
  await openStudio(page, dev);
  await selectModel(page, 'kept-model');
  await typePrompt(page, 'Remember {{topic}}');
  await tab(page, 'Values');
  await page.locator('#ph-topic').fill('tides');
  await tab(page, 'Model params');
  await page.locator('#model-params').fill('{"temperature": 0.3}');
  await page.waitForTimeout(1800);
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  // The studio shows at once and the recent session fills it when it arrives.
  await waitForPrompt(page, 'Remember {{topic}}');
  await page.getByText('Multi-model run · 1 model(s) selected').waitFor();
  await tab(page, 'Values');
  assert.equal(await page.locator('#ph-topic').inputValue(), 'tides');
  await tab(page, 'Model params');
  assert.equal(await page.locator('#model-params').inputValue(), '{"temperature": 0.3}');

  // A change still waiting to be saved is written when the studio makes way for Settings.
  await typePrompt(page, 'Remember {{topic}} twice');
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByText('Appearance', { exact: true }).waitFor();
  await page.getByRole('radio', { name: 'Light' }).click();
  await page.getByRole('button', { name: 'Use accent #a78bfa' }).click();
  await page.reload();
  await page.locator('.sendBtn').waitFor();
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'light');
  const accent = await page.evaluate(() => document.documentElement.style.getPropertyValue('--lu-accent'));
  assert.equal(accent, '#a78bfa');

  await dev.emit('app:open-settings', null);
  await page.locator('.docTabActive', { hasText: 'Settings' }).waitFor();
  await page.getByText('Effective now:').waitFor();
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await page.locator('.sendBtn').waitFor();
  await waitForPrompt(page, 'Remember {{topic}} twice');
}

async function waitForPrompt(page, expected) {
  try {
    await page.waitForFunction((text) => document.querySelector('#prompt-main')?.value === text, expected, {
      timeout: 5000,
    });
  } catch {
    assert.equal(await page.locator('#prompt-main').inputValue(), expected);
  }
}

async function systemThemeAndModelEdit({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'first-model');
  await seedModel(dev, prov.id, 'second-model');
  await page.emulateMedia({ colorScheme: 'dark' });
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('radio', { name: 'System' }).click();
  await page.getByText('(follows system)').waitFor();
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');
  await page.emulateMedia({ colorScheme: 'light' });
  await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'light');
  await page.getByRole('radio', { name: 'Dark' }).click();
  await page.emulateMedia({ colorScheme: 'dark' });
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await page.locator('html').getAttribute('data-theme'), 'dark');
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();

  // Editing a selected model to another id of the same provider keeps it selected under its new key.
  await fakes.respond({
    method: 'GET',
    path: '/oa/v1/models',
    status: 200,
    body: JSON.stringify({ object: 'list', data: [{ id: 'renamed-model' }] }),
  });
  await selectModel(page, 'first-model');
  await page.getByRole('button', { name: 'Edit first-model' }).click();
  await page.getByText('Edit model', { exact: true }).waitFor();
  await page.locator('.p-dropdown:not(.p-disabled):has(#model-picker) .p-dropdown-clear-icon').click();
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expectToast(page, 'Add model', 'Select a model from the catalog list.');
  await pick(page, 'model-picker', 'renamed-model');
  await page.getByRole('button', { name: 'Save changes' }).click();
  await expectToast(page, 'Models', 'Model updated.');
  await tab(page, 'Selection');
  await page.getByText('Selected 1 model(s). Outputs appear in Response.').waitFor();
  await page.locator('.selectionList', { hasText: 'Fake OpenAI::renamed-model' }).waitFor();

  await page.getByRole('button', { name: 'Remove second-model' }).click();
  await expectToast(page, 'Models', 'Model removed from list.');
  await page.locator('.modelSelectionItem', { hasText: 'second-model' }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('.modelSelectionItem').count(), 1);

  await typePrompt(page, 'to be cleared');
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  assert.equal(await page.locator('#prompt-main').inputValue(), '');
  await page.getByText('Select models in the sidebar, then compose your prompt').waitFor();
}

export const journeys = [
  {
    name: 'first start shows the loading screen, then the empty studio',
    run: firstStart,
  },
  {
    name: 'a provider is added with a key and edited without losing it',
    run: providerKeepsKey,
  },
  {
    name: 'a catalogue model is added and selection keeps one group',
    fakes: true,
    run: catalogueAndCompatibility,
  },
  {
    name: 'placeholders, variants, seed, effort and rules run as a 2x2 matrix',
    fakes: true,
    run: composeAndRunMatrix,
  },
  {
    name: 'one variant on three models compares, a 429 fails one cell',
    fakes: true,
    run: compareAndFailure,
  },
  {
    name: 'a fal.ai image model receives the reference image and shows the result',
    fakes: true,
    run: falReferenceImage,
  },
  {
    name: 'system theme follows the OS, a saved model is edited and removed, Reset clears',
    fakes: true,
    run: systemThemeAndModelEdit,
  },
  {
    name: 'reload restores the workspace, appearance persists, the menu event opens Settings',
    run: reloadAppearanceSettings,
  },
  ...scenarioJourneys,
];
