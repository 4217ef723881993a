// Measures opening a stored run of 200 results (10 variants × 20 models) from the History
// panel: time until the matrix shows every cell, and the longest main-thread task.
// Run: LUMORA_DEVSERVER=… node tests/e2e/historyPerf.mjs
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import { LONG_TASKS, openStudio, rail } from './ui.mjs';

const note = (s) => console.log(s);

async function openBigRun({ page, context, dev }) {
  const variants = Array.from({ length: 10 }, (_, i) => ({
    id: `v${i + 1}`,
    label: `v${i + 1}`,
    text: `prompt ${i + 1}`,
  }));
  const results = [];
  for (const v of variants) {
    for (let m = 0; m < 20; m++) {
      results.push({
        variantId: v.id,
        modelKey: `p${m}::model-${m}`,
        providerId: `p${m}`,
        modelId: `model-${m}`,
        status: 'completed',
        outputText: 'x'.repeat(1200),
        latencyMs: 400 + m,
        usage: { inputTokens: 35, outputTokens: 128 },
        eval: { passed: m % 2 === 0, results: [] },
        assets: [],
      });
    }
  }
  await dev.invoke('history_record', {
    input: {
      runId: 'big-run',
      startedAt: new Date().toISOString(),
      endedAt: new Date().toISOString(),
      studioState: { prompt: 'prompt 1', promptVariants: variants, activeVariantId: 'v1' },
      scenarioId: null,
      results,
    },
  });
  await context.addInitScript(LONG_TASKS);
  await openStudio(page, dev);
  await rail(page, 'History');
  await page.locator('.historyRow').first().waitFor();
  await page.waitForTimeout(500);
  await page.evaluate(() => (window.__longest = 0));
  const started = Date.now();
  await page.locator('.historyRow .treeItem').first().click();
  await page.waitForFunction(() => document.querySelectorAll('.historyRunView .matrixCell').length === 200);
  const ms = Date.now() - started;
  await page.waitForTimeout(300);
  const longest = await page.evaluate(() => window.__longest);
  note(`open a stored run of 200 results and render its matrix: ${ms} ms, longest task ${longest.toFixed(0)} ms`);
}

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `load average at start: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
await withWorld(env, openBigRun);
