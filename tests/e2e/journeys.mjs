// Browser journeys through the studio, each on a fresh data directory.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  assert,
  openAiReply,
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
  until,
} from './ui.mjs';
import { accountJourneys } from './account.mjs';
import { caseGridJourneys } from './caseGrid.mjs';
import { caseFlowJourneys } from './caseFlow.mjs';
import { caseRunJourneys } from './caseRuns.mjs';
import { casesJourneys } from './cases.mjs';
import { costJourneys } from './costs.mjs';
import { customEndpointJourneys } from './customEndpoint.mjs';
import { editorJourneys } from './editor.mjs';
import { historyJourneys } from './history.mjs';
import { labJourneys } from './lab.mjs';
import { libraryJourneys } from './library.mjs';
import { resultJourneys } from './results.mjs';
import { runJourneys } from './runs.mjs';
import { scenarioJourneys } from './scenarios.mjs';
import { streamingJourneys } from './streaming.mjs';
import { updateJourneys } from './updates.mjs';
import { batchJourneys } from './batch.mjs';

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
  // A double click saves once: the second click must not report the model as a duplicate.
  await page.getByRole('button', { name: 'Save', exact: true }).dblclick();
  await expectToast(page, 'Models', 'Model saved to your list.');
  await page.locator('.modelSelectionItem', { hasText: 'gpt-fake-2' }).waitFor();
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.p-toast-message', { hasText: 'already in your list' }).count(), 0);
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
  // A one-line summary first; the gateway's message is kept unchanged under it: status (with its
  // reason phrase) and the body.
  assert.equal(await page.locator('.failureSummary').textContent(), 'Rate limited by Fake Anthropic: Rate limited');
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
  // A replacement that cannot be read leaves the loaded file in the slot and in the run.
  await dev.queueDialog([join(root, 'gone.png')]);
  await column.getByRole('button', { name: 'Change…' }).click();
  await page.locator('.p-toast-message', { hasText: 'Files' }).waitFor();
  await column.getByText('reference.png').waitFor();
  assert.equal(await column.getByText('gone.png').count(), 0);
  await closeToasts(page);
  await typePrompt(page, 'a cat in the style of the reference');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  const img = page.locator('.imagePreviewViewport img');
  await img.waitFor();
  assert.equal(await img.getAttribute('src'), produced);
  // Download saves the data address's bytes as a file named after its type.
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    page.getByRole('toolbar', { name: 'Image controls' }).getByRole('button', { name: 'Download' }).click(),
  ]);
  assert.equal(download.suggestedFilename(), 'output-1.png');
  assert.deepEqual(readFileSync(await download.path()), PNG);
  // The reply text names the image without its bytes; the stored run keeps them in a file only.
  assert.equal(await page.locator('.jobText').innerText(), 'url: data:image/png;base64,…');
  const stored = await until('the run in the history', async () => {
    const [listed] = await dev.invoke('history_list', {});
    return listed && dev.invoke('history_get', { runId: listed.run_id });
  });
  assert.equal(stored.results[0].output_text, 'url: data:image/png;base64,…');
  assert.equal(stored.results[0].assets.length, 1);
  assert.ok(!JSON.stringify(stored).includes(PNG.toString('base64').slice(0, 24)), 'no image bytes in the record');

  const reqs = (await fakes.requests()).filter((r) => r.path === `/fal-run/${endpoint}`);
  assert.equal(reqs.length, 1);
  assert.ok(reqs[0].body.includes('data:image/png;base64,' + PNG.toString('base64')), reqs[0].body);

  // A web address is fetched by the native side into the downloads folder, which the toast names.
  await fakes.respond({ method: 'GET', path: '/files/cat.png', status: 200, body: 'cat bytes' });
  await fakes.respond({
    path: `/fal-run/${endpoint}`,
    status: 200,
    body: JSON.stringify({ images: [{ url: `${fakes.url}/files/cat.png`, content_type: 'image/png' }] }),
  });
  await closeToasts(page);
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  await page.locator(`.imagePreviewViewport img[src="${fakes.url}/files/cat.png"]`).waitFor();
  await page.getByRole('toolbar', { name: 'Image controls' }).getByRole('button', { name: 'Download' }).click();
  const saved = page.locator('.p-toast-message', { hasText: 'Download' });
  await saved.waitFor();
  const where = /Saved to (.+cat\.png)/.exec(await saved.textContent());
  assert.ok(where, await saved.textContent());
  assert.equal(readFileSync(where[1], 'utf8'), 'cat bytes');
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
  // Passing through a control without changing it leaves the typed text alone, parsing or not.
  const unclosed = '{"temperature": 0.7, "top_p": 0.9';
  await page.locator('#model-params').fill(unclosed);
  await page.locator('#param-seed').focus();
  await page.locator('#param-seed').blur();
  assert.equal(await page.locator('#model-params').inputValue(), unclosed);
  await page.locator('#param-seed').fill('5');
  await page.locator('#param-seed').press('Enter');
  await expectToast(page, 'Model parameters', '');
  assert.equal(await page.locator('#model-params').inputValue(), unclosed);
  await page.locator('#param-seed').fill('');
  await page.locator('#model-params').fill('{"temperature": 0.3}');
  await page.locator('#param-seed').focus();
  await page.locator('#param-seed').blur();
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
  // The kit's own parts follow the accent too: the active tab and the kit's buttons.
  await tab(page, 'Model params');
  const kitColours = await page.evaluate(() => ({
    tab: getComputedStyle(document.querySelector('.p-tabview-nav li.p-highlight .p-tabview-nav-link')).color,
    button: getComputedStyle(document.querySelector('.evaluators .p-button')).backgroundColor,
  }));
  assert.deepEqual(kitColours, { tab: 'rgb(167, 139, 250)', button: 'rgb(167, 139, 250)' });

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
  // Enter in the dialog (here on a check box) saves it.
  await page.locator('#model-files').focus();
  await page.keyboard.press('Enter');
  await expectToast(page, 'Models', 'Model updated.');
  await tab(page, 'Selection');
  await page.getByText('Selected 1 model(s). Outputs appear in Response.').waitFor();
  await page.locator('.selectionList', { hasText: 'Fake OpenAI::renamed-model' }).waitFor();

  await page.getByRole('button', { name: 'Remove second-model' }).click();
  await expectToast(page, 'Models', 'Model removed from list.');
  await page.locator('.modelSelectionItem', { hasText: 'second-model' }).waitFor({ state: 'detached' });
  assert.equal(await page.locator('.modelSelectionItem').count(), 1);
  // One-click removal can be undone from its toast.
  await page
    .locator('.p-toast-message', { hasText: 'Model removed from list.' })
    .getByRole('button', { name: 'Undo' })
    .click();
  await page.locator('.modelSelectionItem', { hasText: 'second-model' }).waitFor();
  // Undo closes its toast at once rather than leaving it to time out.
  await page
    .locator('.p-toast-message', { hasText: 'Model removed from list.' })
    .waitFor({ state: 'detached', timeout: 2000 });
  assert.equal((await dev.invoke('saved_models_list')).length, 2);

  await typePrompt(page, 'to be cleared');
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  assert.equal(await page.locator('#prompt-main').inputValue(), '');
  await page.getByText('Select models in the sidebar, then compose your prompt').waitFor();
  // Reset of a workspace with work in it offers Undo, which brings the work back.
  await page.locator('.p-toast-message', { hasText: 'Cleared.' }).getByRole('button', { name: 'Undo' }).click();
  assert.equal(await page.locator('#prompt-main').inputValue(), 'to be cleared');
  await page.getByRole('button', { name: 'Undo' }).waitFor({ state: 'detached', timeout: 2000 });
  await page.getByText('Multi-model run · 1 model(s) selected').waitFor();
  // Reset of an empty workspace has nothing to undo: the second Reset adds a
  // "Cleared." toast without Undo (the kit does not always add it last).
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  const plainCleared = page
    .locator('.p-toast-message', { hasText: 'Cleared.' })
    .filter({ hasNot: page.getByRole('button', { name: 'Undo' }) });
  const before = await plainCleared.count();
  await page.getByRole('button', { name: 'Reset' }).click();
  for (let i = 0; i < 100 && (await plainCleared.count()) === before; i++) await page.waitForTimeout(50);
  assert.equal(await plainCleared.count(), before + 1);
}

const anthropicReply = (text) =>
  JSON.stringify({ id: 'm', type: 'message', role: 'assistant', content: [{ type: 'text', text }] });

// Long enough that the quick cell shows before it even on a loaded machine.
const SLOW_ANSWER_MS = 6000;

async function stopAndResetDuringRun({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'quick');
  await seedModel(dev, an.id, 'slow');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('fast answer') });
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 200,
    delayMs: SLOW_ANSWER_MS,
    body: anthropicReply('late'),
  });
  await openStudio(page, dev);
  await selectModel(page, 'quick');
  await selectModel(page, 'slow');
  await typePrompt(page, 'Ping');

  // Stop ends the run at once: the slow cell fails with "Stopped" and counts as failed.
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByRole('status').filter({ hasText: '1 of 2 done' }).waitFor();
  await page.getByRole('button', { name: 'Stop' }).click();
  await expectToast(page, 'Finished', '1 ok, 1 failed.');
  // Toasts sit below the request strip, clear of the header actions and the Run button.
  const toastTop = (await page.locator('.p-toast').boundingBox()).y;
  const strip = await page.locator('.requestChrome').boundingBox();
  assert.ok(toastTop >= strip.y + strip.height, `toasts at ${toastTop}, strip ends at ${strip.y + strip.height}`);
  assert.equal(await page.getByRole('button', { name: 'Run', exact: true }).isDisabled(), false);
  assert.equal(await page.getByRole('button', { name: 'Stop' }).count(), 0);
  await page.locator('.resultTabFailed').click();
  assert.equal(await page.locator('.jobError').textContent(), 'Stopped');
  // The stopped call's late answer changes nothing.
  await page.waitForTimeout(SLOW_ANSWER_MS + 300);
  assert.equal(await page.locator('.resultTabFailed').count(), 1);
  assert.equal(await page.locator('.p-toast-message', { hasText: 'Done' }).count(), 0);

  // Reset during a run frees the controls at once and the old run's answers never show.
  await closeToasts(page);
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.getByRole('status').filter({ hasText: '1 of 2 done' }).waitFor();
  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  await page.getByText('Run a prompt to see the model response here.').waitFor();
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.modelSelectionItem input[type=checkbox]')].every((b) => !b.disabled),
  );
  await page.waitForTimeout(SLOW_ANSWER_MS + 300);
  assert.equal(await page.locator('.p-toast-message', { hasText: 'Finished' }).count(), 0);
  assert.equal(await page.locator('.resultTab').count(), 0);
  await page.getByText('Run a prompt to see the model response here.').waitFor();

  // History keeps the stopped run, marked so, with what it had; the discarded one is not kept.
  await rail(page, 'History');
  const row = page.locator('.historyRow');
  await row.first().waitFor();
  assert.equal(await row.count(), 1);
  assert.match(await row.innerText(), /Ping[\s\S]*2 models · 1 completed · 1 failed · stopped/);
  await row.locator('.treeItem').click();
  const view = page.locator('.historyRunView');
  await view.locator('.responseScenario', { hasText: 'stopped' }).waitFor();
  await view.locator('.resultTabFailed').click();
  assert.equal(await view.locator('.jobError').textContent(), 'Stopped');
}

const inside = (inner, outer) =>
  inner.x >= outer.x - 1 &&
  inner.y >= outer.y - 1 &&
  inner.x + inner.width <= outer.x + outer.width + 1 &&
  inner.y + inner.height <= outer.y + outer.height + 1;

async function smallWindow({ page, dev }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, 'fal-ai/flux/dev/image-to-image', { modality: 'image', referenceImage: true });
  await page.setViewportSize({ width: 800, height: 600 });
  await openStudio(page, dev);
  await selectModel(page, 'fal-ai/flux/dev/image-to-image');
  await page.getByRole('region', { name: 'fal.ai inputs' }).waitFor();

  // Tab headers and the evaluator composer wrap inside the tabs column instead of leaving it.
  const column = await page.locator('.splitPanelTabs').boundingBox();
  const paramsTab = await page.locator('.p-tabview-nav a', { hasText: 'Model params' }).boundingBox();
  assert.ok(paramsTab.x + paramsTab.width <= column.x + column.width, `tab at ${JSON.stringify(paramsTab)}`);
  await tab(page, 'Model params');
  const add = await page.getByRole('button', { name: 'Add', exact: true }).boundingBox();
  assert.ok(
    add.x >= column.x && add.x + add.width <= column.x + column.width,
    `Add at ${JSON.stringify(add)} outside ${JSON.stringify(column)}`,
  );

  // The side panel hides and comes back, and resizes within its limits.
  const panel = page.locator('.sidePanel');
  await page.getByRole('button', { name: 'Hide side panel' }).click();
  await panel.waitFor({ state: 'hidden' });
  await page.getByRole('button', { name: 'Show side panel' }).click();
  await panel.waitFor();
  const edge = await page.getByRole('separator', { name: 'Resize side panel' }).boundingBox();
  await page.mouse.move(edge.x + 2, edge.y + 100);
  await page.mouse.down();
  await page.mouse.move(edge.x + 42, edge.y + 100, { steps: 4 });
  await page.mouse.up();
  assert.equal(Math.round((await panel.boundingBox()).width), 320);
  await page.getByRole('separator', { name: 'Resize side panel' }).press('ArrowRight');
  await page.getByRole('separator', { name: 'Resize side panel' }).press('ArrowRight');
  assert.equal(Math.round((await panel.boundingBox()).width), 360);

  // The request bar, two editor lines and a matrix row stay in view.
  await tab(page, 'Prompt');
  await page.locator('#prompt-main').fill('line one\nline two');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.getByText('Variant ↓ / Model →').waitFor();
  const view = { x: 0, y: 0, width: 800, height: 600 };
  assert.ok(inside(await page.locator('.sendBtn').boundingBox(), view));
  assert.ok(inside(await page.getByRole('button', { name: 'Run as batch' }).boundingBox(), view));
  const top = await page.locator('.splitPanelTabs').boundingBox();
  const editor = await page.locator('#prompt-main').boundingBox();
  assert.ok(top.y + top.height - editor.y >= 40, `editor shows ${top.y + top.height - editor.y}px`);
  const bottom = await page.locator('.splitPanelBottom').boundingBox();
  const row = await page.locator('.matrix tbody tr').first().boundingBox();
  // The matrix scrolls sideways; the row must fit the panel's height.
  assert.ok(
    row.y >= bottom.y && row.y + row.height <= bottom.y + bottom.height,
    `matrix row ${JSON.stringify(row)} outside ${JSON.stringify(bottom)}`,
  );
  await page.screenshot({ path: '/tmp/lumora-800x600.png' });
}

const focused = (page) =>
  page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);

async function keyboardOnly({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'one');
  await seedModel(dev, oa.id, 'two');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('keyed reply') });
  await openStudio(page, dev);
  for (const m of ['one', 'two']) {
    await page.locator('.modelSelectionItem', { hasText: m }).locator('input[type=checkbox]').focus();
    await page.keyboard.press('Space');
  }
  await page.locator('#prompt-main').focus();
  await page.keyboard.type('Hello there');

  // Variants: add, switch, rename and delete without the mouse.
  await page.getByRole('button', { name: '+ Add variant' }).focus();
  await page.keyboard.press('Enter');
  await page.getByText('Prompt variants').waitFor();
  const v1 = page.locator('.variantChipBtn', { hasText: 'v1' });
  await v1.focus();
  await page.keyboard.press('Enter');
  assert.equal(await v1.getAttribute('aria-pressed'), 'true');
  await page.keyboard.press('F2');
  await page.keyboard.press('Control+A');
  await page.keyboard.type('first');
  await page.keyboard.press('Enter');
  await page.locator('.variantChipBtn', { hasText: 'first' }).waitFor();
  await page.waitForFunction(() => document.activeElement?.classList.contains('variantChipBtn'));
  await page.getByRole('button', { name: 'Delete variant v2' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('.variantChip').first().waitFor({ state: 'detached' });

  // Ctrl+Enter runs from the editor; one variant on two models opens Compare, Escape closes it.
  await page.locator('#prompt-main').focus();
  await page.keyboard.press('Control+Enter');
  await expectToast(page, 'Done', '2 run(s) completed.');
  const compare = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await compare.waitFor();
  await page.keyboard.press('Escape');
  await compare.waitFor({ state: 'detached' });
  // The closed dialog hands the keyboard back to its opener a moment later; wait for that first.
  await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body);
  await page.getByRole('button', { name: 'Compare' }).focus();
  await page.keyboard.press('Enter');
  await compare.waitFor();
  await page.keyboard.press('Escape');
  await compare.waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.textContent?.includes('Compare'));

  // A slow run is stopped from the keyboard.
  await closeToasts(page);
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, delayMs: 3000, body: openAiReply('late') });
  await page.locator('#prompt-main').focus();
  await page.keyboard.press('Control+Enter');
  await page.getByRole('button', { name: 'Stop' }).focus();
  await page.keyboard.press('Enter');
  await expectToast(page, 'Finished', '0 ok, 2 failed.');

  // Enter saves the provider dialog; focus goes back to the button that opened it.
  await page.getByRole('tab', { name: 'Providers' }).focus();
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Add provider' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('#provider-key').waitFor();
  await page.locator('#provider-key').focus();
  await page.keyboard.type('sk-typed');
  await page.keyboard.press('Enter');
  await expectToast(page, 'Provider', 'Saved.');
  await page.locator('#provider-key').waitFor({ state: 'detached' });
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Add provider');
  await page.keyboard.press('Enter');
  await page.locator('#provider-key').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#provider-key').waitFor({ state: 'detached' });
  // The dialog hands focus back once its closing animation is over.
  await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label') === 'Add provider', null, {
    timeout: 5000,
  });
  assert.equal(await focused(page), 'Add provider');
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
  {
    name: 'a run is stopped at once, and Reset during a run discards its answers',
    fakes: true,
    run: stopAndResetDuringRun,
  },
  {
    name: 'an 800x600 window keeps every control reachable',
    run: smallWindow,
  },
  {
    name: 'keyboard only: variants, Ctrl+Enter, Stop, Compare and the provider dialog',
    fakes: true,
    run: keyboardOnly,
  },
  ...scenarioJourneys,
  ...updateJourneys,
  ...accountJourneys,
  ...labJourneys,
  ...customEndpointJourneys,
  ...libraryJourneys,
  ...historyJourneys,
  ...runJourneys,
  ...editorJourneys,
  ...resultJourneys,
  ...costJourneys,
  ...streamingJourneys,
  ...caseGridJourneys,
  ...caseFlowJourneys,
  ...caseRunJourneys,
  ...casesJourneys,
  ...batchJourneys,
];
