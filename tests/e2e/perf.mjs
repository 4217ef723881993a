// Measures bundle sizes, start-up with a large library and a 10x20 run; writes ui/PERF-NOTES.txt.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { withWorld } from './harness.mjs';
import { LONG_TASKS, openStudio, runPastEstimate, seedMatrix } from './ui.mjs';

const dist = new URL('../../ui/dist/', import.meta.url).pathname;
const lines = [];
const note = (s) => {
  lines.push(s);
  console.log(s);
};

function bundleSizes() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const initial = [...html.matchAll(/(?:src|href)="\.\/(assets\/[^"]+\.js)"/g)].map((m) => m[1]);
  let raw = 0;
  let gz = 0;
  for (const f of initial) {
    const bytes = readFileSync(join(dist, f));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  note(
    `initial JavaScript (${initial.join(', ')}): ${(raw / 1024).toFixed(1)} KB raw, ${(gz / 1024).toFixed(1)} KB gzip`,
  );
  for (const f of readdirSync(join(dist, 'assets')).filter(
    (f) => f.endsWith('.js') && !initial.includes('assets/' + f),
  )) {
    const bytes = readFileSync(join(dist, 'assets', f));
    note(
      `  lazy chunk ${f}: ${(bytes.length / 1024).toFixed(1)} KB raw, ${(gzipSync(bytes).length / 1024).toFixed(1)} KB gzip`,
    );
  }
  const css = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.css'));
  for (const f of css) note(`  stylesheet ${f}: ${(statSync(join(dist, 'assets', f)).size / 1024).toFixed(1)} KB raw`);
}

async function bigLibrary({ page, dev }) {
  const kinds = ['openai', 'anthropic', 'google', 'openrouter', 'fal'];
  const providers = [];
  for (let i = 0; i < 50; i++)
    providers.push(
      await dev.invoke('providers_upsert', {
        input: {
          id: null,
          name: `Provider ${i}`,
          providerKind: kinds[i % 5],
          apiKey: 'k',
          clearApiKey: false,
        },
      }),
    );
  for (let i = 0; i < 500; i++)
    await dev.invoke('saved_models_add', {
      input: {
        providerId: providers[i % 50].id,
        modelId: `model-${i}`,
        displayName: `Model ${i}`,
        modality: 'text',
        referenceImage: false,
        referenceAudio: false,
        acceptsFileAttachments: false,
      },
    });
  await measureStart(page, dev, 'devserver as it answers (compressing each response on the fly)');
  // The desktop shell serves embedded files and bridge answers uncompressed; asking the devserver
  // for identity encoding gives the page's own share of the start-up.
  await page.context().route('**/*', async (route) => {
    if (route.request().url().includes('/__bridge/events')) return route.continue();
    const headers = { ...route.request().headers(), 'accept-encoding': 'identity' };
    const response = await route.fetch({ headers });
    await route.fulfill({ response });
  });
  await measureStart(page, dev, 'uncompressed answers, as inside the desktop shell');
  await page.context().unrouteAll({ behavior: 'ignoreErrors' });
}

async function measureStart(page, dev, how) {
  const runs = [];
  for (let r = 0; r < 3; r++) {
    await page.goto(dev.address, { waitUntil: 'commit' });
    // In-page clock: milliseconds since navigation start until the Run button and all 500 entries exist.
    const ready = await page.waitForFunction(
      () =>
        document.querySelector('.sendBtn') &&
        document.querySelectorAll('.modelSelectionItem').length >= 500 &&
        performance.now(),
      null,
      { timeout: 30000, polling: 'raf' },
    );
    const at = await ready.jsonValue();
    const script = await page.evaluate(
      () => performance.getEntriesByType('resource').find((e) => /index-.*\.js$/.test(e.name))?.responseEnd ?? 0,
    );
    runs.push(`${Math.round(at)} ms (${Math.round(at - script)} ms after the script arrived)`);
  }
  note(`studio interactive with 50 providers and 500 saved models (${how}), from navigation start: ${runs.join('; ')}`);
}

/** Twenty saved models of one provider and ten prompt variants, all selected. */
async function tenByTwenty(dev) {
  const prov = await seedMatrix(dev, 10, 20, {
    parameters: '{"evaluators":[{"type":"minLength","minLength":10}]}',
  });
  return prov.id;
}

async function bigRun({ page, dev, context }) {
  await tenByTwenty(dev);
  const reply = 'lorem ipsum dolor sit amet '.repeat(50).slice(0, 1200);
  // Replies come from the page's own route so the figure is the page's rendering, not a fake server's pace.
  await context.route('**/__bridge/invoke', async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd !== 'chat_completion_invoke') return route.continue();
    await new Promise((r) => setTimeout(r, 50 + Math.random() * 400));
    await route.fulfill({
      contentType: 'application/json',
      body: JSON.stringify({
        ok: true,
        value: { text: reply, latency_ms: 120 },
      }),
    });
  });
  await context.addInitScript(LONG_TASKS);
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Run · 10×20 = 200' }).waitFor();
  await page.evaluate(() => (window.__longest = 0));
  const t0 = Date.now();
  await runPastEstimate(page, 'Run · 10×20 = 200');
  await page.locator('.p-toast-message', { hasText: '200 runs completed' }).waitFor({ timeout: 60000 });
  const total = Date.now() - t0;
  const cells = await page.locator('.matrixCell .cellDone').count();
  const longest = await page.evaluate(() => window.__longest);
  note(
    `run of 10 variants x 20 models (1,200-character replies): ${cells} cells done in ${total} ms; longest main-thread task ${longest.toFixed(0)} ms`,
  );
}

// The whole path: the devserver's tickets and event stream against the fake provider.
// The same 200 calls from a page script over the devserver's page protocol, without the studio.
const BARE_CALLS = `async ([providerId, token]) => {
  const client = crypto.randomUUID();
  const waiting = new Map();
  const source = new EventSource('/__bridge/events?token=' + token + '&client=' + client);
  source.addEventListener('answer', (e) => {
    const a = JSON.parse(e.data);
    const w = waiting.get(a.ticket);
    if (w) w(a);
    else waiting.set(a.ticket, a);
  });
  await new Promise((r) => (source.onopen = r));
  const call = async (i) => {
    const res = await fetch('/__bridge/invoke', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token, 'X-Lumora-Client': client },
      body: JSON.stringify({ cmd: 'chat_completion_invoke', args: { input: { providerId, modelId: 'm' + (i % 20),
        messages: [{ role: 'user', content: 'x' + i }], parameters: {} }, taskId: 't' + i } }),
    });
    const r = await res.json();
    posted = performance.now();
    if (r.ticket === undefined) return r;
    const early = waiting.get(r.ticket);
    if (early) return early;
    return new Promise((resolve) => waiting.set(r.ticket, resolve));
  };
  const t0 = performance.now();
  let posted = t0;
  const answers = await Promise.all(Array.from({ length: 200 }, (_, i) => call(i)));
  const ms = performance.now() - t0;
  source.close();
  return { ms, posted: posted - t0, ok: answers.filter((a) => a.ok).length, error: answers.find((a) => !a.ok)?.error };
}`;

async function fakeRun({ page, dev, fakes }) {
  const providerId = await tenByTwenty(dev);
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 200,
    delayMs: 500,
    body: JSON.stringify({
      id: 'c1',
      object: 'chat.completion',
      choices: [{ index: 0, message: { role: 'assistant', content: 'lorem ipsum dolor sit amet' } }],
    }),
  });
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Run · 10×20 = 200' }).waitFor();
  const t0 = Date.now();
  await runPastEstimate(page, 'Run · 10×20 = 200');
  await page.locator('.p-toast-message', { hasText: '200 runs completed' }).waitFor({ timeout: 120000 });
  const total = Date.now() - t0;
  const asked = (await fakes.requests()).filter((r) => r.path === '/oa/v1/chat/completions').length;
  note(
    `run of 10 variants x 20 models against the fake provider answering after 500 ms: ${total} ms (${asked} requests)`,
  );
  const token = new URL(dev.address).searchParams.get('token');
  const bare = await page.evaluate(`(${BARE_CALLS})(${JSON.stringify([providerId, token])})`);
  note(
    `  the same 200 calls from a page script, without the studio: ${bare.ms.toFixed(0)} ms, the last ticket after ${bare.posted.toFixed(0)} ms (${bare.ok} ok${bare.error ? '; ' + bare.error : ''})`,
  );
}

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `Lumora Desktop front end — performance figures (${new Date().toISOString()}, headless chromium, 2 cores, load average ${loadavg()
    .map((l) => l.toFixed(1))
    .join(' ')})`,
);
bundleSizes();
if (env.devserver) {
  const only = process.argv.find((a) => a.endsWith('-only'));
  if (!only) await withWorld(env, bigLibrary);
  if (!only || only === '--run-only') await withWorld(env, bigRun);
  if (env.fakes && (!only || only === '--fake-run-only')) await withWorld(env, fakeRun);
}
writeFileSync(new URL('../../ui/PERF-NOTES.txt', import.meta.url), lines.join('\n') + '\n');
