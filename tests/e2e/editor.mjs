// Journeys through the prompt editor: undoing what replaces its text, its own undo history,
// its layout and a large prompt.
import { connect, dialog, labButton } from './lab.mjs';
import {
  assert,
  closeToasts,
  expectToast,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  selectModel,
  tab,
  until,
} from './ui.mjs';

const editorText = (page) => page.locator('#prompt-main').inputValue();

/** Marks the editor's element, so a later check sees whether the element is still the same. */
const markEditor = (page) => page.locator('#prompt-main').evaluate((el) => (el.dataset.mark = 'old'));
const editorIsFresh = async (page) => (await page.locator('#prompt-main').getAttribute('data-mark')) === null;

async function undoInToast(page, detail) {
  const toast = page.locator('.p-toast-message', { hasText: detail });
  await toast.getByRole('button', { name: 'Undo' }).click();
  await toast.waitFor({ state: 'detached', timeout: 2000 });
}

async function applyAndDeleteUndo({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'alpha');
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 200,
    body: JSON.stringify({ id: 'c', object: 'chat.completion', choices: [{ index: 0, message: { content: 'ok' } }] }),
  });
  await openStudio(page, dev);
  await connect(page, dev);
  await selectModel(page, 'alpha');

  // Typed text lives in the text area's own undo history; two variants end up with the same text.
  await page.locator('#prompt-main').click();
  await page.keyboard.type('Same');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('.variantChip', { hasText: 'v2' }).waitFor();
  await page.locator('#prompt-main').click();
  await page.keyboard.type('Same');
  // Ctrl+Z in v1 must not take back what was typed into v2.
  await page.locator('.variantChip', { hasText: 'v1' }).click();
  await page.locator('#prompt-main').click();
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), 'Same');
  await page.locator('.variantChip', { hasText: 'v2' }).click();
  await page.locator('#prompt-main').click();
  await page.keyboard.type(' two');
  await page.locator('.variantChip', { hasText: 'v1' }).click();

  // Apply replaces the text; Ctrl+Z in the editor cannot mix the two texts, the toast's Undo restores.
  await fakes.cloud.lab({ operation: 'translate-syntax', body: { result: { translatedPrompt: 'Translated' } } });
  await markEditor(page);
  await labButton(page, 'Translate').click();
  const translate = dialog(page, 'Translate syntax');
  await translate.getByRole('button', { name: '✨ Translate' }).click();
  await translate.getByRole('button', { name: 'Apply to editor' }).click();
  await translate.waitFor({ state: 'hidden' });
  assert.equal(await editorText(page), 'Translated');
  assert.ok(await editorIsFresh(page), 'the applied text starts an undo history of its own');
  await page.locator('#prompt-main').click();
  await page.keyboard.press('Control+z');
  assert.equal(await editorText(page), 'Translated');
  await undoInToast(page, 'Suggestion applied to the editor.');
  assert.equal(await editorText(page), 'Same');

  // Deleting a variant takes its results with it; Undo brings both back.
  await closeToasts(page);
  await page.getByRole('button', { name: 'Run · 2×1 = 2' }).click();
  await expectToast(page, 'Done', '2 runs completed (2 variants × 1 models).');
  await closeToasts(page);
  await page.getByRole('button', { name: 'Delete variant v1' }).click();
  assert.equal(await page.locator('.variantChip').count(), 0, 'one variant left: no chips');
  assert.equal(await editorText(page), 'Same two');
  await undoInToast(page, 'Variant “v1” deleted.');
  assert.deepEqual(await page.locator('.variantChipBtn').allTextContents(), ['v1', 'v2']);
  assert.equal(await page.locator('.variantChipBtn', { hasText: 'v1' }).getAttribute('aria-pressed'), 'true');
  assert.equal(await editorText(page), 'Same');
  assert.equal(await page.locator('.matrixCell .cellDone').count(), 2);
}

async function layoutAfterImageModel({ page, dev }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, fal.id, 'fal-ai/flux/dev', { modality: 'image' });
  await seedModel(dev, oa.id, 'writer');
  await dev.invoke('scenarios_save', {
    input: {
      scenarioId: null,
      name: 'Text scenario',
      studioState: { prompt: 'Plain text', selectedModels: [{ providerType: oa.id, modelId: 'writer' }] },
    },
  });
  await openStudio(page, dev);
  await selectModel(page, 'fal-ai/flux/dev');
  await page.getByRole('region', { name: 'fal.ai inputs' }).waitFor();
  await until('the recent session to hold the image model', async () =>
    (await dev.invoke('recent_session_load'))?.selectedModels?.includes(`${fal.id}::fal-ai/flux/dev`),
  );
  // The studio opens with the media column already there when the recent session arrives
  // before the provider list (as it can inside the desktop shell).
  let release;
  const held = new Promise((r) => (release = r));
  await page.route('**/__bridge/invoke', async (route) => {
    const cmd = route.request().postDataJSON()?.cmd;
    if (cmd === 'providers_list') await held;
    await route.continue();
    if (cmd === 'recent_session_load') setTimeout(release, 300);
  });
  await page.reload();
  await page.getByRole('region', { name: 'fal.ai inputs' }).waitFor();
  await page.unrouteAll();
  await rail(page, 'Scenarios');
  await page.locator('.scenarioRow .treeItem', { hasText: 'Text scenario' }).click();
  await page.getByRole('region', { name: 'fal.ai inputs' }).waitFor({ state: 'detached' });
  assert.equal(await editorText(page), 'Plain text');
  await tab(page, 'Prompt');
  const panel = await page.locator('.splitPanelTop').boundingBox();
  const tabs = await page.locator('.editorTabs').boundingBox();
  const editor = await page.locator('#prompt-main').boundingBox();
  assert.ok(tabs.width >= panel.width - 20, `tabs ${tabs.width}px wide in a ${panel.width}px panel`);
  assert.ok(editor.width >= panel.width - 60, `editor ${editor.width}px wide in a ${panel.width}px panel`);

  // A long prompt scrolls inside the editor instead of growing it past the window.
  const grown = await page.locator('#prompt-main').evaluate(async (el, text) => {
    el.value = text;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise(requestAnimationFrame);
    return {
      height: el.getBoundingClientRect().height,
      scrolls: el.scrollHeight > el.clientHeight,
      window: innerHeight,
    };
  }, 'many lines\n'.repeat(3000));
  assert.ok(grown.scrolls && grown.height <= grown.window, JSON.stringify(grown));
}

export const editorJourneys = [
  {
    name: 'editor: Apply and a variant delete undo from their toasts; Ctrl+Z stays within one text',
    fakes: true,
    cloud: true,
    timing: { pollIntervalMs: 100, deadlineMs: 60_000, flushDelayMs: 200 },
    run: applyAndDeleteUndo,
  },
  {
    name: 'editor: keeps the full width after an image model, a reload and a text scenario; a long prompt scrolls inside',
    run: layoutAfterImageModel,
  },
];
