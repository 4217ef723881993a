// Measures the studio with a 1 MB prompt: setting the text, typing into it, the time from the
// Run click to the first call leaving the page, the run against an instant fake, and Save.
// Run: LUMORA_DEVSERVER=… LUMORA_FAKES=… node tests/e2e/largePromptPerf.mjs
import { loadavg } from 'node:os';
import { withWorld } from './harness.mjs';
import { closeToasts, LONG_TASKS, openStudio, seedModel, seedProvider, selectModel } from './ui.mjs';

const TYPED = 'quick typing';
const note = (s) => console.log(s);

/** About 1 MB of prose with a few placeholders, so the scan has something to find. */
function largePrompt() {
  const line = 'The quick brown fox jumps over the lazy dog while {{animal}} watches from the {place}. ';
  const lines = [];
  let size = 0;
  for (let i = 0; size < 1 << 20; i++) {
    const l = i % 12 === 11 ? line + '\n' : line;
    lines.push(l);
    size += l.length;
  }
  return lines.join('');
}

// Resolves after the next frame has been produced, i.e. once the page has caught up.
const NEXT_FRAME = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function largePrompt1MB({ page, dev, fakes, context }) {
  page.setDefaultTimeout(300000);
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'instant');
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    status: 200,
    body: JSON.stringify({
      id: 'c1',
      object: 'chat.completion',
      choices: [{ index: 0, message: { role: 'assistant', content: 'ok' } }],
    }),
  });
  await context.addInitScript(LONG_TASKS);
  // In-page clock from the Run click to the first chat call handed to the network.
  await context.addInitScript(`
    document.addEventListener('click', (e) => {
      if (e.target.closest?.('.sendBtn')) window.__runClick = performance.now();
    }, true);
    const send = window.fetch;
    window.fetch = (url, init) => {
      if (window.__firstCall === undefined && typeof init?.body === 'string' && init.body.startsWith('{"cmd":"chat_completion_invoke"'))
        window.__firstCall = performance.now();
      return send(url, init);
    };
  `);
  // Every interaction's time from the key event to the next paint (Event Timing).
  await context.addInitScript(`
    window.__keys = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (e.name === 'keydown') window.__keys.push(e.duration);
    }).observe({ type: 'event', durationThreshold: 16, buffered: true });
  `);
  await openStudio(page, dev);
  await selectModel(page, 'instant');
  const text = largePrompt();
  const editor = page.locator('#prompt-main');

  // Set as a script sets it, then announced: the browser's own typing command (what `fill`
  // uses) needs tens of seconds for 1 MB in a bare text area, which would hide the studio's share.
  let t0 = Date.now();
  await editor.evaluate((el, value) => {
    el.value = value;
    el.dispatchEvent(new Event('input', { bubbles: true }));
  }, text);
  await page.evaluate(NEXT_FRAME);
  const setMs = Date.now() - t0;
  // The recent-session save of the new text is done before typing starts.
  await page.waitForTimeout(2500);

  // Typing at the end of the text at a brisk pace (a key every 60 ms); each key's time from the
  // event to the next paint comes from the page's Event Timing entries (those under 16 ms are
  // not reported and count as 16).
  await editor.evaluate((el) => {
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  });
  await page.evaluate(() => {
    window.__keys = [];
    window.__longest = 0;
  });
  t0 = Date.now();
  await page.keyboard.type(TYPED, { delay: 60 });
  await page.evaluate(NEXT_FRAME);
  const typeMs = Date.now() - t0;
  const typed = await page.evaluate(() => ({ keys: window.__keys, longest: window.__longest }));
  // Then single keys, each once the previous one has been painted.
  const single = [];
  for (let i = 0; i < 10; i++) {
    const k0 = Date.now();
    await page.keyboard.press('x');
    await page.evaluate(NEXT_FRAME);
    single.push(Date.now() - k0);
  }
  // The work left for after typing stops (the recent-session save) shows as the longest task here.
  await page.evaluate(() => (window.__longest = 0));
  await page.waitForTimeout(2500);
  const idleLongest = await page.evaluate(() => window.__longest);

  // From the click to the first chat call leaving the page, and to the run's end.
  await page.evaluate(() => (window.__longest = 0));
  t0 = Date.now();
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await page.locator('.p-toast-message', { hasText: '1 run(s) completed.' }).waitFor();
  const runMs = Date.now() - t0;
  const runStartMs = await page.evaluate(() => Math.round(window.__firstCall - window.__runClick));
  const runLongest = await page.evaluate(() => window.__longest);
  await closeToasts(page);

  await page.getByRole('button', { name: 'Save Scenario' }).click();
  await page.locator('#scenario-name').waitFor();
  t0 = Date.now();
  await page.locator('.p-dialog').getByRole('button', { name: 'Save' }).click();
  await page.locator('.responseScenario', { hasText: 'Scenario: ' }).waitFor();
  const saveMs = Date.now() - t0;

  const sent = (await fakes.requests()).filter((r) => r.path === '/oa/v1/chat/completions');
  const keyPaint = [...typed.keys, ...Array(Math.max(0, TYPED.length - typed.keys.length)).fill(16)];
  note(
    `prompt of ${(text.length / (1 << 20)).toFixed(2)} MiB (${sent.length} call sent, ${sent[0]?.body.length ?? 0} bytes)`,
  );
  note(`  set the text: ${setMs} ms`);
  note(
    `  typing ${TYPED.length} keys 60 ms apart: ${typeMs} ms in all; key to paint median ${median(keyPaint).toFixed(0)} ms, ` +
      `max ${Math.max(...keyPaint).toFixed(0)} ms; longest task while typing ${typed.longest.toFixed(0)} ms`,
  );
  note(`  single keys, each until painted (wall clock): median ${median(single)} ms, max ${Math.max(...single)} ms`);
  note(`  longest task in the 2.5 s after typing stopped: ${idleLongest.toFixed(0)} ms`);
  note(`  Run click to the first call handed to the network (in-page clock): ${runStartMs} ms`);
  note(`  Run click to "1 run(s) completed.": ${runMs} ms (longest task ${runLongest.toFixed(0)} ms)`);
  note(`  Save (new scenario): ${saveMs} ms`);
}

const env = { devserver: process.env.LUMORA_DEVSERVER, fakes: process.env.LUMORA_FAKES };
note(
  `load average at start: ${loadavg()
    .map((l) => l.toFixed(2))
    .join(' ')}`,
);
await withWorld(env, largePrompt1MB);
