// Journeys through the provider and model panels, the parameters field and the window buttons.
import { assert, expectToast, openStudio } from './ui.mjs';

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

export const libraryJourneys = [
  {
    name: 'first start: the Models panel offers Add a provider, which enables Add model',
    run: firstProviderFromModels,
  },
];
