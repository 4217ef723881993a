// Journeys through the provider and model panels, the parameters field and the window buttons.
import { assert, expectToast, openStudio, rail, seedModel, seedProvider, selectModel, tab } from './ui.mjs';

async function firstProviderFromModels({ page, dev }) {
  await openStudio(page, dev);
  // With no provider the Models panel points the way instead of a disabled +.
  assert.equal(await page.getByRole('button', { name: 'Add model' }).isDisabled(), true);
  await page.getByText('Models come from a provider account. Add one with its API key first.').waitFor();
  await page.getByRole('button', { name: 'Add a provider' }).click();
  await page.locator('.p-dialog', { hasText: 'Add provider' }).waitFor();
  await page.locator('#provider-key').fill('sk-first');
  await page.getByRole('button', { name: 'Save', exact: true }).click();
  await expectToast(page, 'Provider', 'Saved.');
  await page.getByRole('button', { name: 'Add model' }).and(page.locator(':enabled')).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Add a provider' }).count(), 0);
  const [saved] = await dev.invoke('providers_list');
  assert.deepEqual([saved.name, saved.provider_kind, saved.has_api_key], ['OpenAI', 'openai', true]);
}

async function providerRemoved({ page, dev }) {
  const gone = await seedProvider(dev, 'Old OpenAI', 'openai');
  const kept = await seedProvider(dev, 'Kept Anthropic', 'anthropic');
  await seedModel(dev, gone.id, 'alpha');
  await seedModel(dev, gone.id, 'beta');
  await seedModel(dev, kept.id, 'claude');
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await page.getByText('Multi-model run · 1 model(s) selected').waitFor();

  await rail(page, 'Providers');
  const ask = page.locator('.p-dialog', { hasText: 'Remove provider' });
  await page.getByRole('button', { name: 'Remove Old OpenAI' }).click();
  await ask.getByText('Remove the provider "Old OpenAI"? Its 2 saved models are removed with it.').waitFor();
  await ask.getByRole('button', { name: 'Cancel' }).click();
  await ask.waitFor({ state: 'detached' });
  assert.equal((await dev.invoke('providers_list')).length, 2, 'Cancel removes nothing');

  await page.getByRole('button', { name: 'Remove Kept Anthropic' }).click();
  await ask.getByText('Its 1 saved model is removed with it.').waitFor();
  await page.keyboard.press('Escape');
  await ask.waitFor({ state: 'detached' });

  await page.getByRole('button', { name: 'Remove Old OpenAI' }).click();
  await ask.getByRole('button', { name: 'Remove', exact: true }).click();
  await expectToast(page, 'Provider', 'Removed.');
  await page.locator('.providerRow', { hasText: 'Kept Anthropic' }).waitFor();
  assert.equal(await page.locator('.providerRow', { hasText: 'Old OpenAI' }).count(), 0);
  assert.deepEqual(
    (await dev.invoke('saved_models_list')).map((m) => m.modelId),
    ['claude'],
  );
  // The removed provider's models leave the selection too.
  await rail(page, 'Models');
  await page.getByText('Select models in the sidebar, then compose your prompt').waitFor();
  assert.equal(await page.locator('.modelSelectionItem').count(), 1);
}

async function paramsFieldMarked({ page, dev }) {
  await openStudio(page, dev);
  await tab(page, 'Model params');
  const field = page.locator('#model-params');
  const message = page.locator('#model-params-error');
  assert.equal(await message.count(), 0);
  for (const [text, expected] of [
    ['{"temperature": }', /^Invalid JSON: \S/],
    ['[1, 2', /^Invalid JSON: \S/],
    ['42', /^Must be a JSON object$/],
  ]) {
    await field.fill(text);
    assert.match(await message.innerText(), expected, text);
    assert.equal(await field.getAttribute('aria-invalid'), 'true', text);
    assert.match(await field.getAttribute('class'), /\bp-invalid\b/, text);
  }
  // The mark stays while the user switches tabs, and goes as soon as the text parses.
  await tab(page, 'Prompt');
  await tab(page, 'Model params');
  await message.waitFor();
  await field.fill('{"temperature": 0.2}');
  await message.waitFor({ state: 'detached' });
  assert.equal(await field.getAttribute('aria-invalid'), null);
  assert.doesNotMatch(await field.getAttribute('class'), /\bp-invalid\b/);
}

async function maximizeBecomesRestore({ page, dev }) {
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Maximize' }).click();
  await page.getByRole('button', { name: 'Restore' }).click();
  await page.getByRole('button', { name: 'Maximize' }).waitFor();
  assert.equal(await page.getByRole('button', { name: 'Restore' }).count(), 0);
}

export const libraryJourneys = [
  {
    name: 'first start: the Models panel offers Add a provider, which enables Add model',
    run: firstProviderFromModels,
  },
  {
    name: 'a provider is removed after a confirmation naming its saved models',
    run: providerRemoved,
  },
  {
    name: 'Model params that do not parse are marked until they do',
    run: paramsFieldMarked,
  },
  {
    name: 'the Maximize window button reads Restore while maximized',
    run: maximizeBecomesRestore,
  },
];
