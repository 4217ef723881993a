// What a user does in the studio, as small steps the journeys share.
import assert from 'node:assert/strict';

export async function openStudio(page, dev) {
  await page.goto(dev.address);
  await page.locator('.sendBtn').waitFor();
}

export async function pick(page, inputId, optionText) {
  await page.locator(`.p-dropdown:not(.p-disabled):has(#${inputId})`).click();
  const panel = page.locator('.p-dropdown-panel');
  await panel.locator('.p-dropdown-item', { hasText: optionText }).first().click();
  // The panel fades out after a pick; its items must not take the next pick's click.
  await panel.waitFor({ state: 'detached' });
}

export async function expectToast(page, summary, detail) {
  const toast = page.locator('.p-toast-message', { hasText: summary }).filter({ hasText: detail });
  await toast.first().waitFor();
}

/** Toasts pause while the pointer rests on them and can cover the Run button. */
export async function closeToasts(page) {
  await page.mouse.move(5, 880);
  const toasts = page.locator('.p-toast-message');
  // A closed toast stays a moment while it leaves; its Close is not clicked again.
  const close = page.locator('.p-toast-message:not(.p-toast-message-exit) .p-toast-icon-close');
  const deadline = Date.now() + 20000;
  // Toasts may still be arriving: close what is there until none is left.
  while ((await toasts.count()) > 0) {
    if (Date.now() > deadline) throw new Error(`toasts stayed: ${(await toasts.allInnerTexts()).join(' | ')}`);
    // Last first: closing a toast shifts the places of those after it, and a
    // click on a place left empty would wait out its whole timeout.
    for (let i = (await close.count()) - 1; i >= 0; i--) {
      await close
        .nth(i)
        .click({ timeout: 2000 })
        .catch(() => {});
    }
    await page.waitForTimeout(50);
  }
}

export async function rail(page, name) {
  await page.getByRole('tab', { name }).click();
}

export async function tab(page, name) {
  await page.locator('.p-tabview-nav a', { hasText: name }).click();
}

export async function typePrompt(page, text) {
  await tab(page, 'Prompt');
  await page.locator('#prompt-main').fill(text);
}

/** An OpenAI chat completion answering `content`; `extra` members (e.g. usage) are added. */
export const openAiReply = (content, extra = {}) =>
  JSON.stringify({
    id: 'c1',
    object: 'chat.completion',
    choices: [{ index: 0, message: { role: 'assistant', content } }],
    ...extra,
  });

/** Clicks a Run button whose run is over 50 calls and goes on past the estimate it asks about. */
export async function runPastEstimate(page, label) {
  await page.getByRole('button', { name: label }).click();
  await page.locator('.p-dialog', { hasText: 'Run estimate' }).getByRole('button', { name: 'Run' }).click();
}

export async function seedProvider(dev, name, kind, apiKey = 'sk-test') {
  return dev.invoke('providers_upsert', {
    input: { id: null, name, providerKind: kind, apiKey, clearApiKey: false },
  });
}

/** Saves a new scenario holding `studioState`, as the Save Scenario dialog would. */
export async function seedScenario(dev, name, studioState) {
  return dev.invoke('scenarios_save', {
    input: { scenarioId: null, name, description: null, tags: [], studioState },
  });
}

/** Clicks a saved scenario in the Scenarios rail. */
export async function openScenario(page, name) {
  await rail(page, 'Scenarios');
  await page.locator('.scenarioRow .treeItem', { hasText: name }).click();
}

/** Opens a saved scenario and waits for the studio to say it is loaded. */
export async function loadScenario(page, name) {
  await openScenario(page, name);
  await expectToast(page, 'Scenario', `Loaded “${name}”.`);
}

export async function seedModel(dev, providerId, modelId, extra = {}) {
  return dev.invoke('saved_models_add', {
    input: {
      providerId,
      modelId,
      displayName: modelId,
      modality: 'text',
      referenceImage: false,
      referenceAudio: false,
      acceptsFileAttachments: false,
      ...extra,
    },
  });
}

/**
 * A workspace of `variants` prompt variants against `models` saved models of one provider account,
 * all selected, stored as the recent session so the studio opens with it. `provider` members go
 * into the account, `model` members into every saved model, `parameters` is the parameters text.
 */
export async function seedMatrix(dev, variants, models, { provider = {}, model = {}, parameters = '{}' } = {}) {
  const prov = await dev.invoke('providers_upsert', {
    input: {
      id: null,
      name: 'Fake OpenAI',
      providerKind: 'openai',
      apiKey: 'sk-test',
      clearApiKey: false,
      ...provider,
    },
  });
  const keys = [];
  for (let i = 0; i < models; i++) {
    await seedModel(dev, prov.id, `m${i}`, model);
    keys.push(`${prov.id}::m${i}`);
  }
  const list = Array.from({ length: variants }, (_, i) => ({
    id: `v${i + 1}`,
    label: `v${i + 1}`,
    text: `Prompt ${i + 1}`,
  }));
  await dev.invoke('recent_session_save', {
    payload: {
      prompt: list[0].text,
      placeholderValues: {},
      modelParameters: parameters,
      selectedModels: keys,
      modelSearch: '',
      promptVariants: list,
      activeVariantId: 'v1',
    },
  });
  return prov;
}

export async function selectModel(page, displayName) {
  await page.locator('.modelSelectionItem', { hasText: displayName }).locator('input[type=checkbox]').click();
}

export async function paramsJson(page) {
  await tab(page, 'Model params');
  return JSON.parse(await page.locator('#model-params').inputValue());
}

export function chatRequests(requests, path = '/oa/v1/chat/completions') {
  return requests.filter((r) => r.method === 'POST' && r.path === path).map((r) => JSON.parse(r.body));
}

export { assert };

/** Polls `fn` until it returns something truthy, and returns that. */
export async function until(what, fn, timeout = 10_000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await fn();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Usage statistics allowed and the first-start events already sent, before the page loads. */
export async function consentAlreadyGiven(page) {
  await page.addInitScript(() => {
    if (!localStorage.getItem('telemetry.installSent')) {
      localStorage.setItem('telemetry.consent', 'granted');
      localStorage.setItem('telemetry.installSent', '1');
      localStorage.setItem('telemetry.lastLaunchAt', String(Date.now()));
    }
  });
}

/** An init script for the measurements: `window.__longest` holds the longest main-thread task so far. */
export const LONG_TASKS = `
  window.__longest = 0;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
  }).observe({ type: 'longtask', buffered: true });
`;
