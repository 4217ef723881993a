// Journeys through what the studio shows of a run: matrix rows and cells, failures, the
// status bar, the run key, header tooltips and a long variant list.
import {
  assert,
  openAiReply,
  closeToasts,
  expectToast,
  openStudio,
  seedModel,
  seedProvider,
  selectModel,
  typePrompt,
} from './ui.mjs';

const rowTexts = (page) => page.locator('.matrixVariantText').allInnerTexts();

async function matrixRowsFollowTheEditor({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('an answer') });
  await openStudio(page, dev);
  await selectModel(page, 'alpha');
  await typePrompt(page, 'Alpha prompt');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('Beta prompt');
  await page.getByRole('button', { name: 'Run · 2×1 = 2' }).click();
  await expectToast(page, 'Done', '2 runs completed (2 variants × 1 models).');
  // The row of the variant being edited shows what was sent, not "(empty)".
  assert.deepEqual(await rowTexts(page), ['Alpha prompt', 'Beta prompt']);
  assert.equal(await page.locator('.matrixCell .cellDone').count(), 2);

  // A duplicate edited in the editor shows its own text, not the one it was copied from.
  await page.locator('.variantChip', { hasText: 'v1' }).click();
  await page.getByRole('button', { name: '+ Duplicate' }).click();
  await page.locator('#prompt-main').fill('Gamma   prompt\n  edited');
  assert.deepEqual(await rowTexts(page), ['Alpha prompt', 'Beta prompt', 'Gamma prompt edited']);
  assert.equal(await page.locator('.matrixVariant').nth(2).getAttribute('title'), 'Gamma   prompt\n  edited');
}

async function runKeyExplains({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, oa.id, 'alpha');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('keyed') });
  await openStudio(page, dev);
  await page.locator('#prompt-main').focus();
  await page.keyboard.press('Control+Enter');
  await expectToast(page, 'Models', 'Select at least one model.');
  await closeToasts(page);
  await selectModel(page, 'alpha');
  await page.locator('#prompt-main').focus();
  await page.keyboard.press('Control+Enter');
  await expectToast(page, 'Prompt', 'Enter a prompt.');
  assert.equal(chatCalls(await fakes.requests()), 0);
  await closeToasts(page);
  await page.locator('#prompt-main').focus();
  await page.keyboard.type('Hello');
  await page.keyboard.press('Control+Enter');
  await expectToast(page, 'Done', '1 run(s) completed.');
  assert.equal(chatCalls(await fakes.requests()), 1);
}

const chatCalls = (requests) => requests.filter((r) => r.path === '/oa/v1/chat/completions').length;

const FLUX = 'fal-ai/flux/dev';
const svg = (fill) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"><rect width="8" height="8" fill="${fill}"/></svg>`;

async function matrixThumbnails({ page, dev, fakes }) {
  const fal = await seedProvider(dev, 'Fake fal', 'fal');
  await seedModel(dev, fal.id, FLUX, { modality: 'image' });
  for (const [name, fill] of [
    ['red.svg', 'red'],
    ['blue.svg', 'blue'],
  ])
    await fakes.respond({
      method: 'GET',
      path: `/files/${name}`,
      status: 200,
      headers: { 'Content-Type': 'image/svg+xml' },
      body: svg(fill),
    });
  const red = `${fakes.url}/files/red.svg`;
  const blue = `${fakes.url}/files/blue.svg`;
  await fakes.respond({
    path: `/fal-run/${FLUX}`,
    status: 200,
    body: JSON.stringify({ images: [{ url: red }, { url: blue }], seed: 7 }),
  });
  await openStudio(page, dev);
  await selectModel(page, FLUX);
  await typePrompt(page, 'a red square');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('a blue square');
  await page.locator('.variantChip', { hasText: 'v2' }).dblclick();
  await page.locator('.variantRename').fill('blue');
  await page.locator('.variantRename').press('Enter');
  await page.getByRole('button', { name: 'Run · 2×1 = 2' }).click();
  await expectToast(page, 'Done', '2 runs completed (2 variants × 1 models).');

  // Every cell shows its two pictures, and no "url: …" lines.
  const cells = page.locator('.matrixCell');
  assert.equal(await cells.count(), 2);
  for (const cell of await cells.all()) {
    const thumbs = cell.locator('.cellThumb img');
    assert.equal(await thumbs.count(), 2);
    assert.deepEqual(await thumbs.evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src'))), [red, blue]);
    assert.ok(!(await cell.innerText()).includes('url:'), await cell.innerText());
  }
  await page.waitForFunction(() =>
    [...document.querySelectorAll('.cellThumb img')].every((i) => i.complete && i.naturalWidth > 0),
  );
  // The cell still offers the reply text.
  await cells.first().getByRole('button', { name: 'Copy output' }).waitFor();

  // A click opens the picture in the viewer.
  await cells.nth(1).getByRole('button', { name: 'Open image 2' }).click();
  const viewer = page.locator('.p-dialog', { has: page.locator('img.fileViewerMedia') });
  await viewer.waitFor();
  assert.equal(await viewer.locator('img.fileViewerMedia').getAttribute('src'), blue);
  await page.keyboard.press('Escape');
  await viewer.waitFor({ state: 'detached' });

  // Compare names each card's variant beside its model.
  await closeToasts(page);
  await page.getByRole('button', { name: 'Compare' }).click();
  const compare = page.locator('.p-dialog', { hasText: 'Compare Results' });
  await compare.waitFor();
  assert.deepEqual(await compare.locator('.compareTitle').allInnerTexts(), [
    `v1 · Fake fal::${FLUX}`,
    `blue · Fake fal::${FLUX}`,
  ]);
}

const ANTHROPIC_HTML_502 = `<!DOCTYPE html>
<html><head><title>502 Bad Gateway</title></head>
<body><center><h1>502 Bad Gateway</h1></center><hr><center>nginx</center></body></html>`;
const OPENAI_QUOTA_429 = JSON.stringify({
  error: {
    message: 'You exceeded your current quota, please check your plan and billing details.',
    type: 'insufficient_quota',
    param: null,
    code: 'insufficient_quota',
  },
});

async function failuresSummarised({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'one');
  await seedModel(dev, an.id, 'two');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 429, body: OPENAI_QUOTA_429 });
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 502,
    headers: { 'Content-Type': 'text/html' },
    body: ANTHROPIC_HTML_502,
  });
  await openStudio(page, dev);
  const errors = page.locator('.statusBarErrors');
  assert.equal((await errors.innerText()).trim(), '0');
  await selectModel(page, 'one');
  await selectModel(page, 'two');
  await typePrompt(page, 'Ping');
  await page.getByRole('button', { name: '+ Add variant' }).click();
  await page.locator('#prompt-main').fill('Pong');
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Finished', '0 ok, 4 failed.');
  assert.equal((await errors.innerText()).trim(), '4');

  // Each cell leads with one line; the whole failure text waits under "Details".
  const cells = page.locator('.matrixCell');
  const summaries = await cells.locator('.failureSummary').allInnerTexts();
  assert.deepEqual(summaries, [
    'Rate limited by Fake OpenAI: You exceeded your current quota, please check your plan and billing details.',
    '502 Bad Gateway',
    'Rate limited by Fake OpenAI: You exceeded your current quota, please check your plan and billing details.',
    '502 Bad Gateway',
  ]);
  const full = cells.nth(1).locator('.failureDetails .jobError');
  assert.equal(await full.isVisible(), false);
  await cells.nth(1).getByText('Details', { exact: true }).click();
  await full.waitFor();
  const text = await full.innerText();
  assert.match(text, /^chat failed \(502 Bad Gateway\): <!DOCTYPE html>/);
  assert.ok(text.includes('<center>nginx</center>'), text);

  // A dropped connection reads as the provider being out of reach; the counter counts this run only.
  await closeToasts(page);
  await fakes.respond({ path: '/oa/v1/chat/completions', reset: true });
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 200,
    body: JSON.stringify({ id: 'm', type: 'message', role: 'assistant', content: [{ type: 'text', text: 'ok' }] }),
  });
  await page.getByRole('button', { name: 'Run · 2×2 = 4' }).click();
  await expectToast(page, 'Finished', '2 ok, 2 failed.');
  assert.equal((await errors.innerText()).trim(), '2');
  const reach = await cells.locator('.failureSummary').allInnerTexts();
  assert.equal(reach.length, 2);
  for (const s of reach) assert.match(s, /^Could not reach Fake OpenAI: /);
  await cells.first().getByText('Details', { exact: true }).click();
  assert.match(await cells.first().locator('.failureDetails .jobError').innerText(), /^error sending request for url/);

  await page.getByRole('button', { name: 'Reset' }).click();
  await expectToast(page, 'Studio', 'Cleared.');
  assert.equal((await errors.innerText()).trim(), '0');
}

async function headerTooltipsLeaveDialogs({ page, dev }) {
  await openStudio(page, dev);
  const save = page.getByRole('button', { name: 'Save Scenario' });
  const tip = page.getByRole('tooltip');
  // A disabled button still explains itself (the pointer lands on what holds it).
  await page.locator('.tipAnchor', { has: save }).hover();
  await tip.waitFor();
  assert.equal(await tip.innerText(), 'Enter a prompt before saving');
  await page.mouse.move(400, 500);
  await tip.waitFor({ state: 'detached' });

  await typePrompt(page, 'worth keeping');
  await save.hover();
  await tip.waitFor();
  await save.click();
  const dialog = page.locator('.p-dialog', { hasText: 'Save Scenario' });
  await dialog.waitFor();
  assert.equal(await tip.count(), 0);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  // A click that comes before the tooltip's delay is over: it must not come up over the dialog.
  await page.mouse.move(400, 500);
  await save.click();
  await dialog.waitFor();
  await page.waitForTimeout(1200);
  assert.equal(await tip.count(), 0);
}

async function manyVariants({ page, dev }) {
  const promptVariants = Array.from({ length: 200 }, (_, i) => ({
    id: `v${i + 1}`,
    label: `v${i + 1}`,
    text: `variant number ${i + 1}`,
  }));
  await dev.invoke('recent_session_save', {
    payload: {
      prompt: 'variant number 200',
      placeholderValues: {},
      modelParameters: '{}',
      selectedModels: [],
      modelSearch: '',
      promptVariants,
      activeVariantId: 'v200',
    },
  });
  await page.setViewportSize({ width: 1280, height: 800 });
  await openStudio(page, dev);
  await page.waitForFunction(() => document.querySelectorAll('.variantChip').length === 200);
  const chipHeight = (await page.locator('.variantChip').first().boundingBox()).height;
  const bar = await page.locator('.variantBar').boundingBox();
  assert.ok(bar.height <= 2 * chipHeight + 20, `chip bar ${bar.height}px high, chips ${chipHeight}px`);

  // The editor stays in view below it, and so does the active chip.
  const panel = await page.locator('.splitPanelTop').boundingBox();
  const editor = await page.locator('#prompt-main').boundingBox();
  assert.ok(editor.y + 40 <= panel.y + panel.height, `editor at ${editor.y}, panel ends ${panel.y + panel.height}`);
  const active = await page.locator('.variantChipActive').boundingBox();
  assert.ok(active.y >= bar.y && active.y + active.height <= bar.y + bar.height + 1, JSON.stringify({ active, bar }));

  const scroll = await page.locator('.variantChips').evaluate((el) => [el.scrollHeight, el.clientHeight]);
  assert.ok(scroll[0] > scroll[1], `chips ${scroll[0]}px within ${scroll[1]}px`);
}

export const resultJourneys = [
  {
    name: 'matrix rows show each variant as it stands in the editor',
    fakes: true,
    run: matrixRowsFollowTheEditor,
  },
  {
    name: 'Ctrl+Enter says why it cannot run, as the Run button does',
    fakes: true,
    run: runKeyExplains,
  },
  {
    name: 'matrix cells show pictures that open in the viewer; compare cards name the variant',
    fakes: true,
    run: matrixThumbnails,
  },
  {
    name: 'failures lead with one line and keep the whole text under Details; the status bar counts them',
    fakes: true,
    run: failuresSummarised,
  },
  {
    name: 'header tooltips never stay over the dialog their button opened',
    run: headerTooltipsLeaveDialogs,
  },
  {
    name: '200 variants keep the chip bar to two rows',
    run: manyVariants,
  },
];
