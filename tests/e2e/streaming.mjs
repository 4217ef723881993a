// Journeys through streamed replies: text growing in its cell before the answer, time to first
// token, Stop mid-stream, a stream that breaks, and the "Stream replies" setting. The text arrives as
// "chat_completion_delta" events sent through the devserver while the fake provider holds its answer
// back, so the page is checked on what it shows, not on where the pieces came from.
import {
  assert,
  expectToast,
  openAiReply,
  openStudio,
  seedMatrix,
  seedModel,
  seedProvider,
  selectModel,
  typePrompt,
  until,
} from './ui.mjs';

// Long enough that the pieces show before the answer even on a loaded machine.
const HELD_MS = 5000;
const STAND_IN_FIRST_TOKEN_MS = 240;

/** The chat calls the page sends, in order, with their task id, stream flag and prompt. */
function watchChatCalls(page) {
  const calls = [];
  page.on('request', (req) => {
    if (!req.url().includes('/__bridge/invoke') || req.method() !== 'POST') return;
    const body = req.postDataJSON();
    if (body?.cmd !== 'chat_completion_invoke') return;
    calls.push({
      taskId: body.args.taskId,
      stream: body.args.input.stream,
      content: body.args.input.messages[0].content,
    });
  });
  return calls;
}

/**
 * Until the native side measures it, answers that carry text get a stand-in time to first token on
 * their way into the page; an answer that has its own keeps it.
 */
const FIRST_TOKEN_STAND_IN = `
  (() => {
    const Native = window.EventSource;
    window.EventSource = class extends Native {
      addEventListener(type, listener, options) {
        if (type !== 'answer') return super.addEventListener(type, listener, options);
        return super.addEventListener(type, (e) => {
          let data = e.data;
          try {
            const reply = JSON.parse(data);
            const v = reply && reply.value;
            if (v && typeof v.text === 'string' && v.text && v.firstTokenMs === undefined) {
              v.firstTokenMs = ${STAND_IN_FIRST_TOKEN_MS};
              data = JSON.stringify(reply);
            }
          } catch {}
          listener.call(this, new MessageEvent('answer', { data }));
        }, options);
      }
    };
  })();
`;

const delta = (dev, taskId, text) => dev.emit('chat_completion_delta', { taskId, text });

async function callsSent(calls, n) {
  return until(`${n} chat call(s)`, () => calls.length >= n && calls.slice(0, n));
}

async function streamGrowsCells({ page, dev, fakes }) {
  await page.context().addInitScript(FIRST_TOKEN_STAND_IN);
  const calls = watchChatCalls(page);
  await seedMatrix(dev, 2, 1, {
    parameters: JSON.stringify({ evaluators: [{ name: 'whole', type: 'contains', text: 'reply' }] }),
  });
  await fakes.respond({ path: '/oa/v1/chat/completions', delayMs: HELD_MS, body: openAiReply('Streamed reply') });
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Run · 2×1 = 2' }).click();
  const sent = await callsSent(calls, 2);
  assert.deepEqual(
    sent.map((c) => c.stream),
    [true, true],
    'text models stream by default',
  );
  const task = (prompt) => sent.find((c) => c.content === prompt).taskId;
  const [first, second] = [0, 1].map((i) => page.locator('.matrix tbody tr').nth(i).locator('.matrixCell'));

  // Each cell grows by its own call's pieces, in order, while the call still runs.
  await delta(dev, task('Prompt 1'), 'Streamed ');
  await delta(dev, task('Prompt 2'), 'Str');
  await delta(dev, 'a-call-of-no-run', 'noise');
  await first.locator('.streamText', { hasText: 'Streamed' }).waitFor();
  await delta(dev, task('Prompt 1'), 'rep');
  await first.locator('.streamText', { hasText: 'Streamed rep' }).waitFor();
  await second.locator('.streamText', { hasText: /^Str$/ }).waitFor();
  for (const cell of [first, second]) {
    assert.equal(await cell.locator('.cellBadge').innerText(), 'running');
    // The evaluators judge the whole reply only.
    assert.equal(await cell.locator('.evalMark').count(), 0);
  }
  assert.equal(await page.locator('.matrix').getByText('noise').count(), 0);

  // The answer replaces the pieces with the whole reply and shows the time to its first text.
  await expectToast(page, 'Done', '2 runs completed (2 variants × 1 models).');
  for (const cell of [first, second]) {
    assert.equal(await cell.locator('.cellText').innerText(), 'Streamed reply');
    assert.equal(await cell.locator('.streamText').count(), 0);
    assert.equal(await cell.locator('.evalMark').innerText(), 'eval ✓');
    assert.match(await cell.locator('.cellFoot > span').first().innerText(), /^first token \d+ ms · \d+\.\d\ds/);
  }
  // A piece arriving after the answer changes nothing.
  await delta(dev, task('Prompt 2'), ' late');
  await page.waitForTimeout(300);
  assert.equal(await second.locator('.cellText').innerText(), 'Streamed reply');
}

async function oneStreamingModel(page, dev) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'one');
  const calls = watchChatCalls(page);
  await openStudio(page, dev);
  await selectModel(page, 'one');
  await typePrompt(page, 'Ping');
  return calls;
}

async function stopKeepsStreamedText({ page, dev, fakes }) {
  const calls = await oneStreamingModel(page, dev);
  await fakes.respond({ path: '/oa/v1/chat/completions', delayMs: 4 * HELD_MS, body: openAiReply('never shown') });
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  const [call] = await callsSent(calls, 1);
  await delta(dev, call.taskId, 'Half of ');
  await delta(dev, call.taskId, 'a reply');
  const panel = page.locator('.resultJobPanel');
  await panel.locator('.streamText', { hasText: 'Half of a reply' }).waitFor();
  await page.getByRole('button', { name: 'Stop' }).click();
  await expectToast(page, 'Finished', '0 ok, 1 failed.');
  assert.equal(await panel.locator('.streamText').innerText(), 'Half of a reply');
  assert.equal(await panel.locator('.streamStopped').innerText(), 'Stopped');
  // The stopped call's later pieces change nothing.
  await delta(dev, call.taskId, ' and more');
  await page.waitForTimeout(300);
  assert.equal(await panel.locator('.streamText').innerText(), 'Half of a reply');
}

async function brokenStreamKeepsText({ page, dev, fakes }) {
  const calls = await oneStreamingModel(page, dev);
  // The call fails after the first pieces arrived (a failure no attempt is repeated for).
  await fakes.respond({
    path: '/oa/v1/chat/completions',
    delayMs: HELD_MS,
    status: 400,
    body: '{"error":{"message":"stream interrupted"}}',
  });
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  const [call] = await callsSent(calls, 1);
  await delta(dev, call.taskId, 'Words that ');
  await delta(dev, call.taskId, 'made it');
  const panel = page.locator('.resultJobPanel');
  await panel.locator('.streamText', { hasText: 'Words that made it' }).waitFor();
  await expectToast(page, 'Finished', '0 ok, 1 failed.');
  assert.equal(await panel.locator('.streamText').count(), 0);
  assert.equal(await panel.locator('.streamStopped').count(), 0);
  await panel
    .getByText(/stream interrupted/)
    .first()
    .waitFor();
  const details = panel.locator('.failureDetails');
  assert.equal(await details.locator('.failureReceived').isVisible(), false, 'kept folded away');
  await details.locator('summary', { hasText: 'Details' }).click();
  await details.getByText('Received before the failure').waitFor();
  assert.equal(await details.locator('.failureReceived').innerText(), 'Words that made it');
}

async function streamSettingKept({ page, dev, fakes }) {
  const prov = await seedProvider(dev, 'Fake OpenAI', 'openai');
  await seedModel(dev, prov.id, 'one');
  await fakes.respond({ path: '/oa/v1/chat/completions', body: openAiReply('whole') });
  const calls = watchChatCalls(page);
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Settings' }).click();
  const toggle = page.locator('#stream-replies');
  assert.equal(await toggle.isChecked(), true, 'on by default');
  await page.locator('.p-inputswitch', { has: toggle }).click();
  assert.equal(await toggle.isChecked(), false);
  // Remembered on this device.
  await openStudio(page, dev);
  await page.getByRole('button', { name: 'Settings' }).click();
  assert.equal(await toggle.isChecked(), false);
  await page.getByRole('button', { name: 'Back to Prompt Studio' }).click();
  await selectModel(page, 'one');
  await typePrompt(page, 'Ping');
  await page.getByRole('button', { name: 'Run', exact: true }).click();
  await expectToast(page, 'Done', '1 run(s) completed.');
  assert.equal(calls.at(-1).stream, false, 'the run asked for a whole reply');
}

export const streamingJourneys = [
  {
    name: 'streamed text grows in its own cell before the answer; the answer shows the time to first token',
    fakes: true,
    run: streamGrowsCells,
  },
  {
    name: 'Stop mid-stream keeps the text that arrived, marked Stopped',
    fakes: true,
    run: stopKeepsStreamedText,
  },
  {
    name: 'a broken stream fails the cell and keeps the text that arrived under Details',
    fakes: true,
    run: brokenStreamKeepsText,
  },
  {
    name: 'Stream replies can be turned off in Settings and stays off',
    fakes: true,
    run: streamSettingKept,
  },
];
