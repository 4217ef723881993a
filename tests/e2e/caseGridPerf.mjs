// Measures the results grid of a run over test cases (2 variants × 5 models):
//  - a stored run of 100 rows (1,000 calls) and of 1,000 rows (10,000 calls) loaded from a scenario:
//    time to the first cell, longest main-thread task, cells in the page, JS heap; then scrolling
//    the grid for three seconds (frames per second, longest frame) and switching its axis;
//  - the same 1,000 calls run live against the fake, when the studio runs over test-case rows:
//    longest main-thread task while the cells fill.
// Run: LUMORA_DEVSERVER=… LUMORA_FAKES=… node tests/e2e/caseGridPerf.mjs
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import { gridRuns, seedGridScenario } from './caseGrid.mjs';
import { LONG_TASKS, openAiReply, openScenario, openStudio, seedModel, seedProvider } from './ui.mjs';

const note = (s) => console.log(s);
const MODELS = Array.from({ length: 5 }, (_, i) => `p::model-${i}`);
const VARIANTS = [
  { id: 'v1', label: 'v1', text: 'Describe {{n}} in one sentence.' },
  { id: 'v2', label: 'v2', text: 'Explain {{n}} to a child.' },
];

async function heapMb(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('HeapProfiler.collectGarbage');
  await cdp.send('Performance.enable');
  const { metrics } = await cdp.send('Performance.getMetrics');
  await cdp.detach();
  return (metrics.find((m) => m.name === 'JSHeapUsedSize').value / 2 ** 20).toFixed(1);
}

/**
 * Scrolls the grid down and back for three seconds, `by` pixels per frame (0: the page left alone,
 * the baseline); frames per second and the longest frame.
 */
function scrollGrid(page, by) {
  return page.evaluate(
    (by) =>
      new Promise((done) => {
        const el = document.querySelector('.caseGridScroll');
        let step = by;
        let frames = 0;
        let longest = 0;
        let last = 0;
        let start = 0;
        const tick = (t) => {
          if (!start) start = last = t;
          frames++;
          longest = Math.max(longest, t - last);
          last = t;
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) step = -by;
          else if (el.scrollTop <= 0) step = by;
          el.scrollTop += step;
          if (t - start < 3000) requestAnimationFrame(tick);
          else done({ fps: ((frames - 1) * 1000) / (t - start), longest });
        };
        requestAnimationFrame(tick);
      }),
    by,
  );
}

const storedRun = (rows) =>
  async function stored({ page, dev, context }) {
    page.setDefaultTimeout(300_000);
    const runs = gridRuns({ rows, variants: VARIANTS, models: MODELS }, (r, v, m) =>
      (r * 7 + m) % 23
        ? {
            status: 'completed',
            outputText: `Answer ${r + 1} of ${VARIANTS[v].id} from model ${m}: `.padEnd(240, 'lorem ipsum '),
            latencyMs: 100 + ((r * 13 + m * 7 + v) % 900),
            usage: { inputTokens: 40, outputTokens: 60 },
            costUsd: 0.0004,
            eval: { passed: (r + m) % 3 !== 0, results: [{ name: 'length', passed: (r + m) % 3 !== 0, message: '' }] },
          }
        : { status: 'failed', error: 'chat failed (500): down' },
    );
    await seedGridScenario(dev, 'Grid bench', VARIANTS, MODELS, runs);
    await context.addInitScript(LONG_TASKS);
    await openStudio(page, dev);
    const before = await heapMb(page);
    await page.evaluate(() => (window.__longest = 0));
    const t0 = Date.now();
    await openScenario(page, 'Grid bench');
    await page.locator('.caseGridCell').first().waitFor();
    const ms = Date.now() - t0;
    await page.waitForTimeout(500);
    const longest = await page.evaluate(() => window.__longest);
    const cells = await page.locator('.caseGridCell').count();
    const after = await heapMb(page);
    note(
      `${rows} rows × 2 variants × 5 models (${runs.length} calls) loaded from a scenario: first cell after ${ms} ms, ` +
        `longest task ${longest.toFixed(0)} ms, ${cells} cells in the page, JS heap ${before} → ${after} MB`,
    );

    // Settled first, so the frames counted are the scrolling's and not the load's.
    await page.waitForTimeout(2000);
    const idle = await scrollGrid(page, 0);
    await page.evaluate(() => (window.__longest = 0));
    const scroll = await scrollGrid(page, 90);
    const scrollLongest = await page.evaluate(() => window.__longest);
    note(
      `  scrolling the grid 90 px a frame for 3 s: ${scroll.fps.toFixed(1)} frames/s, longest frame ` +
        `${scroll.longest.toFixed(0)} ms, longest task ${scrollLongest.toFixed(0)} ms ` +
        `(the page left alone: ${idle.fps.toFixed(1)} frames/s, longest frame ${idle.longest.toFixed(0)} ms)`,
    );

    await page.evaluate(() => (window.__longest = 0));
    const t1 = Date.now();
    await page.getByRole('button', { name: 'Rows × variants' }).click();
    await page.locator('.caseGridCorner', { hasText: 'Variant' }).waitFor();
    const switchMs = Date.now() - t1;
    await page.waitForTimeout(300);
    note(
      `  switching to rows × variants: ${switchMs} ms, longest task ${(await page.evaluate(() => window.__longest)).toFixed(0)} ms`,
    );
  };

async function liveRun({ page, dev, fakes, context }) {
  page.setDefaultTimeout(600_000);
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const keys = [];
  for (let i = 0; i < 5; i++) {
    await seedModel(dev, oa.id, `m${i}`);
    keys.push(`${oa.id}::m${i}`);
  }
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    body: openAiReply('ok', { usage: { prompt_tokens: 5, completion_tokens: 3 } }),
  });
  const rows = Array.from({ length: 100 }, (_, i) => ({ id: `row-${i}`, values: { n: `thing ${i + 1}` } }));
  await dev.invoke('recent_session_save', {
    payload: {
      prompt: VARIANTS[0].text,
      placeholderValues: {},
      modelParameters: '{}',
      selectedModels: keys,
      modelSearch: '',
      promptVariants: VARIANTS,
      activeVariantId: 'v1',
      testCases: { columns: ['n'], rows },
      inputSource: 'all',
      selectedRows: [],
      repeat: 1,
    },
  });
  await context.addInitScript(LONG_TASKS);
  await openStudio(page, dev);
  const run = page.getByRole('button', { name: 'Run (1000)' });
  if (
    !(await run.waitFor({ timeout: 5000 }).then(
      () => true,
      () => false,
    ))
  )
    return note('live 1,000-call run over 100 rows: skipped (this studio does not run over test-case rows)');
  await run.click();
  const go = page.locator('.p-dialog', { hasText: 'Run estimate' }).getByRole('button', { name: 'Run' });
  await go.waitFor();
  await page.evaluate(() => (window.__longest = 0));
  const t0 = Date.now();
  await go.click();
  await page
    .locator('.p-toast-message', { hasText: /runs? completed|failed\./ })
    .first()
    .waitFor();
  const ms = Date.now() - t0;
  const longest = await page.evaluate(() => window.__longest);
  note(
    `live 1,000-call run over 100 rows against the instant fake: done in ${ms} ms, longest task while filling ` +
      `${longest.toFixed(0)} ms, JS heap ${await heapMb(page)} MB`,
  );
}

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `results grid (${new Date().toISOString()}, headless chromium, load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')})`,
);
await withWorld(env, storedRun(100));
await withWorld(env, storedRun(1000));
await withWorld(env, liveRun);
