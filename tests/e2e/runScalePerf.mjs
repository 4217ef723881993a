// Large runs started as the page starts them, through the devserver against the fake provider:
//  - 10,000 cells (100 variants × 100 models) against an instant fake: answered / failed and time;
//  - 200 cells (10 × 20) against the rate-limited fake (20 at once, latency 500 ms, Retry-After 1,
//    provider max parallel 20, then 32, which meets 429s): time against the ideal of 10 waves of 500 ms
//    plus one wait.
// Run: LUMORA_DEVSERVER=… LUMORA_FAKES=… node tests/e2e/runScalePerf.mjs [--10k-only | --rate-only]
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import { openAiReply, openStudio, seedMatrix } from './ui.mjs';

const note = (s) => console.log(s);

/** Clicks Run and waits for the run's summary; answers the counts from it and the time in ms. */
async function timedRun(page, label, total, timeout) {
  await page.getByRole('button', { name: label }).waitFor({ timeout: 120_000 });
  // Timed from going on past the estimate, when the calls start.
  await page.getByRole('button', { name: label }).click();
  const go = page.locator('.p-dialog', { hasText: 'Run estimate' }).getByRole('button', { name: 'Run' });
  await go.waitFor();
  const t0 = Date.now();
  await go.click();
  const toast = page.locator('.p-toast-message', { hasText: /runs completed|failed\./ });
  await toast.first().waitFor({ timeout });
  const ms = Date.now() - t0;
  const text = await toast.first().innerText();
  const m = /(\d+) ok, (\d+) failed/.exec(text);
  const answered = m ? Number(m[1]) : total;
  const failed = m ? Number(m[2]) : 0;
  const firstError = failed
    ? await page
        .locator('.matrixCell .failureSummary')
        .first()
        .innerText()
        .catch(() => '')
    : '';
  return { ms, answered, failed, firstError };
}

async function tenThousand({ page, dev, fakes }) {
  page.setDefaultTimeout(600_000);
  await seedMatrix(dev, 100, 100);
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    body: openAiReply('ok', { usage: { prompt_tokens: 5, completion_tokens: 3 } }),
  });
  await openStudio(page, dev);
  const r = await timedRun(page, 'Run · 100×100 = 10000', 10_000, 1_800_000);
  const sent = (await fakes.requests()).filter((q) => q.path === '/oa/v1/chat/completions').length;
  note(
    `10,000-cell run (100 variants × 100 models, instant fake): ${r.answered} answered, ${r.failed} failed of 10000 ` +
      `in ${r.ms} ms; the fake saw ${sent} chat requests${r.firstError ? `; first failure: ${r.firstError}` : ''}`,
  );
}

const rateLimited =
  (parallel) =>
  async ({ page, dev, fakes }) => {
    page.setDefaultTimeout(300_000);
    const probe = await fetch(`${fakes.url}/__control/rate_limit`);
    if (!probe.ok) return note('200-call rate-limited run: skipped (this fake has no rate-limited mode)');
    await seedMatrix(dev, 10, 20, { provider: { maxParallelRequests: parallel } });
    const set = await fetch(`${fakes.url}/__control/rate_limit`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ concurrent: 20, latencyMs: 500, retryAfter: '1', headerForm: 'retry-after' }),
    });
    if (!set.ok) throw new Error(`rate_limit: ${set.status}`);
    await openStudio(page, dev);
    const r = await timedRun(page, 'Run · 10×20 = 200', 200, 300_000);
    const counts = await (await fetch(`${fakes.url}/__control/rate_limit`)).json();
    const ideal = 10 * 500 + 1000;
    note(
      `200-call run against the rate-limited fake (20 at once, 500 ms, Retry-After 1, max parallel ${parallel}): ` +
        `${r.answered} answered, ${r.failed} failed in ${r.ms} ms = ${(r.ms / ideal).toFixed(2)}× the ideal ${ideal} ms; ` +
        `fake answered ${counts.answered}, limited ${counts.limited}, most in flight ${counts.maxInFlight}` +
        `${r.firstError ? `; first failure: ${r.firstError}` : ''}`,
    );
  };

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `runs at scale (${new Date().toISOString()}, headless chromium, load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')})`,
);
const only = process.argv.find((a) => a.endsWith('-only'));
if (only !== '--rate-only') await withWorld(env, tenThousand);
if (only !== '--10k-only') for (const parallel of [20, 32]) await withWorld(env, rateLimited(parallel));
