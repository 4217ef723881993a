// A streaming run of 10 variants × 20 models (200 cells): every call gets a piece of text about
// every 50 ms, sent as "chat_completion_delta" events through the devserver's POST /__bridge/emit,
// for STREAM_S seconds, while the fake provider holds its answers; then every call answers whole. Measures the longest main-thread task
// (target ≤ 100 ms) and the time from sending a piece to its text showing in its cell (target
// within 100 ms), against the delta rate the driver actually reached.
// Run: LUMORA_DEVSERVER=… LUMORA_FAKES=… node tests/e2e/streamPerf.mjs [--in-page]
// --in-page hands the same pieces to the page's event source from inside the page (no HTTP).
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import { LONG_TASKS, openAiReply, openStudio, runPastEstimate, seedMatrix } from './ui.mjs';

const STREAM_S = Number(process.env.LUMORA_STREAM_SECONDS ?? 10);
const TICK_MS = 50;
const PIECE = 'ab ';
const IN_PAGE = process.argv.includes('--in-page');
const note = (s) => console.log(s);

/** Marks waited for, with the time they first show anywhere in the page (`window.__seen`). */
const PROBES = `
  window.__probes = new Set();
  window.__seen = {};
  new MutationObserver((records) => {
    if (!window.__probes.size) return;
    const now = Date.now();
    for (const r of records) {
      const text = r.target.textContent || '';
      for (const m of window.__probes) if (text.includes(m)) { window.__seen[m] = now; window.__probes.delete(m); }
    }
  }).observe(document, { subtree: true, childList: true, characterData: true });
`;

// The in-page driver hands its events to the bridge's own event source, as if they had come over
// the wire: the page's share of the work without the devserver's and the driver's HTTP.
const SOURCE = `
  (() => {
    const Native = window.EventSource;
    window.EventSource = class extends Native {
      constructor(...args) {
        super(...args);
        window.__source = this;
      }
    };
  })();
`;

/** Runs in the page: a piece to every call each TICK_MS for \`seconds\`, a timed mark every tenth tick. */
const IN_PAGE_DRIVER = `async ([tasks, seconds, tick, piece]) => {
  const deliver = (taskId, text) =>
    window.__source.onmessage(new MessageEvent('message', {
      data: JSON.stringify({ event: 'chat_completion_delta', payload: { taskId, text } }),
    }));
  const probes = [];
  const t0 = Date.now();
  let sent = 0;
  for (let n = 0; n < Math.round((seconds * 1000) / tick); n++) {
    const start = Date.now();
    const probeTask = n % 10 === 5 ? tasks[(n * 37) % tasks.length] : undefined;
    const mark = '‹p' + n + '›';
    if (probeTask) {
      window.__probes.add(mark);
      probes.push({ mark, at: Date.now() });
    }
    for (const t of tasks) deliver(t, t === probeTask ? mark + ' ' : piece);
    sent += tasks.length;
    await new Promise((r) => setTimeout(r, Math.max(0, start + tick - Date.now())));
  }
  return { sent, ms: Date.now() - t0, probes };
}`;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((sorted.length * p) / 100))];

async function streamingRun({ page, dev, context, fakes }) {
  page.setDefaultTimeout(120_000);
  await seedMatrix(dev, 10, 20, { provider: { maxParallelRequests: 64 } });
  // The provider holds its first answers well past the streaming (which a loaded machine slows) and
  // answers the rest at once;
  // the page sees every call running (they hold their task ids) while the pieces arrive.
  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('whole reply') });
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    delayMs: STREAM_S * 3000 + 5000,
    body: openAiReply('whole reply'),
    times: 64,
  });
  const tasks = [];
  page.on('request', (req) => {
    if (!req.url().includes('/__bridge/invoke') || req.method() !== 'POST') return;
    const body = req.postDataJSON();
    if (body?.cmd === 'chat_completion_invoke') tasks.push(body.args.taskId);
  });
  await context.addInitScript(LONG_TASKS);
  await context.addInitScript(PROBES);
  await context.addInitScript(SOURCE);
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Run · 10×20 = 200' }).waitFor();
  await runPastEstimate(page, 'Run · 10×20 = 200');
  for (let i = 0; tasks.length < 200; i++) {
    if (i > 600) throw new Error(`only ${tasks.length} of 200 calls were sent`);
    await new Promise((r) => setTimeout(r, 50));
  }
  await page.evaluate(() => (window.__longest = 0));

  const latencies = [];
  let sent = 0;
  let probes = [];
  const t0 = Date.now();
  if (IN_PAGE) {
    const r = await page.evaluate(`(${IN_PAGE_DRIVER})(${JSON.stringify([tasks, STREAM_S, TICK_MS, PIECE])})`);
    ({ sent, probes } = r);
  } else {
    const emit = (taskId, text) => dev.emit('chat_completion_delta', { taskId, text });
    const ticks = Math.round((STREAM_S * 1000) / TICK_MS);
    for (let tick = 0; tick < ticks; tick++) {
      const start = Date.now();
      // Every tenth tick one call's piece carries a mark whose showing is timed.
      const probeTask = tick % 10 === 5 ? tasks[(tick * 37) % tasks.length] : undefined;
      const probe = `‹p${tick}›`;
      if (probeTask) {
        await page.evaluate((m) => window.__probes.add(m), probe);
        probes.push({ mark: probe, at: Date.now() });
      }
      await Promise.all(tasks.map((t) => emit(t, t === probeTask ? probe + ' ' : PIECE)));
      sent += tasks.length;
      const wait = start + TICK_MS - Date.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
    }
  }
  const streamMs = Date.now() - t0;
  await page.waitForTimeout(2000);
  const seen = await page.evaluate(() => window.__seen);
  for (const p of probes) if (seen[p.mark] !== undefined) latencies.push(seen[p.mark] - p.at);
  const longestStreaming = await page.evaluate(() => window.__longest);

  latencies.sort((a, b) => a - b);
  note(
    `streamed 10×20 run (${IN_PAGE ? "pieces handed to the page's event source" : 'pieces through POST /__bridge/emit'}): ${sent} deltas in ${streamMs} ms = ${Math.round((sent * 1000) / streamMs)} per second ` +
      `(${(sent / tasks.length / (streamMs / 1000)).toFixed(1)} per call per second, aimed at ${1000 / TICK_MS})`,
  );
  note(
    `  emit to text in its cell (${latencies.length} of ${probes.length} marks seen): median ${percentile(latencies, 50)} ms, ` +
      `p90 ${percentile(latencies, 90)} ms, max ${latencies.at(-1)} ms (target within 100 ms)`,
  );
  note(`  longest main-thread task while streaming: ${longestStreaming.toFixed(0)} ms (target ≤ 100 ms)`);
  // The answers may have come while the pieces still did; the run is over when no cell runs.
  await page.waitForFunction(() => document.querySelectorAll('.matrixCell .cellRunning').length === 0, null, {
    timeout: 300_000,
  });
  const longest = await page.evaluate(() => window.__longest);
  const done = await page.locator('.matrixCell .cellDone').count();
  note(`  then the answers: ${done} cells done; longest main-thread task over the whole run ${longest.toFixed(0)} ms`);
}

note(
  `streaming run (${new Date().toISOString()}, headless chromium, load average ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')})`,
);
await withWorld({ devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES }, streamingRun);
