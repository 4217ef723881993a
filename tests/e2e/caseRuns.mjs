// Journeys of runs over a test-case table: rows fill the prompt and the rules, a model judges the
// answers, and the history keeps every answered row even when the program dies mid-run.
import { startDevserver } from './harness.mjs';
import {
  assert,
  chatRequests,
  closeToasts,
  expectToast,
  loadScenario,
  openAiReply,
  openStudio,
  rail,
  seedModel,
  seedProvider,
  seedScenario,
  until,
} from './ui.mjs';

const anthropicReply = (text) =>
  JSON.stringify({
    id: 'm',
    type: 'message',
    role: 'assistant',
    content: [{ type: 'text', text }],
    usage: { input_tokens: 11, output_tokens: 3 },
  });

/** A scenario whose workspace runs every row of its table against the given models. */
async function saveCaseScenario(dev, name, { models, rows, evaluators = [] }) {
  await seedScenario(dev, name, {
    prompt: 'Capital of {{country}}?',
    promptParameters: { country: 'Nowhere', expected: '' },
    modelParameters: evaluators.length ? { evaluators } : {},
    selectedModels: models.map(([providerType, modelId]) => ({ providerType, modelId })),
    promptVariants: [{ id: 'v1', label: 'v1', text: 'Capital of {{country}}?' }],
    activeVariantId: 'v1',
    testCases: { columns: ['country', 'expected'], rows },
    inputSource: 'all',
  });
}

async function rowsRulesAndJudge({ page, dev, fakes }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'answerer');
  await seedModel(dev, an.id, 'judge', { inputPricePerMTok: 1000, outputPricePerMTok: 2000 });
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply(' Paris ') });
  await fakes.respond({
    path: '/anthropic/v1/messages',
    status: 200,
    body: anthropicReply('```json\n{"pass": false, "reason": "Too terse for a capital"}\n```'),
  });
  await saveCaseScenario(dev, 'Capitals', {
    models: [[oa.id, 'answerer']],
    rows: [
      { id: 'fr', values: { country: 'France', expected: 'Paris' } },
      { id: 'it', values: { country: 'Italy', expected: 'Rome' } },
      // An empty cell takes the Values form's value.
      { id: 'xx', values: { country: '', expected: 'Paris' } },
    ],
    evaluators: [
      { name: 'expected', type: 'equals', text: '{{expected}}', mode: 'equals' },
      { name: 'judged', type: 'judge', rubric: 'Names the capital of {{country}}', judgeModel: `${an.id}::judge` },
    ],
  });
  await openStudio(page, dev);
  await loadScenario(page, 'Capitals');
  await closeToasts(page);
  await page.locator('.sendBtn').click();
  await expectToast(page, 'Done', '3 run(s) completed.');
  // A run over rows opens no comparison of its many answers; each answer shows its verdicts.
  assert.equal(await page.locator('.p-dialog', { hasText: 'Compare Results' }).count(), 0);
  const verdicts = page.locator('.caseGridVerdicts');
  await verdicts.filter({ hasText: '✓ expected: Exact match' }).first().waitFor();
  await verdicts.filter({ hasText: '✗ judged: Too terse for a capital' }).first().waitFor();

  const asked = chatRequests(await fakes.requests()).map((b) => b.messages[0].content);
  assert.deepEqual(asked.sort(), ['Capital of France?', 'Capital of Italy?', 'Capital of Nowhere?']);
  const judged = chatRequests(await fakes.requests(), '/anthropic/v1/messages').map((b) => b.messages[0].content);
  assert.equal(judged.length, 3);
  for (const country of ['France', 'Italy', 'Nowhere']) {
    assert.ok(
      judged.some((t) => t.includes(`Rubric:\nNames the capital of ${country}`) && t.includes('<<<ANSWER\n Paris \n')),
      country,
    );
  }

  // The history holds the run in row order, each result with its row and its verdicts.
  const [summary] = await until('the run in the history', async () => {
    const list = await dev.invoke('history_list', {});
    return list.length && list[0].completed_count === 3 ? list : null;
  });
  const run = await dev.invoke('history_get', { runId: summary.run_id });
  assert.deepEqual(
    run.results.map((r) => [r.row_id, r.row_index, r.row_values.country, r.sample]),
    [
      ['fr', 0, 'France', null],
      ['it', 1, 'Italy', null],
      ['xx', 2, 'Nowhere', null],
    ],
  );
  assert.deepEqual(
    run.results.map((r) => r.eval.results.map((v) => `${v.name} ${v.passed} ${v.message}`)),
    [
      ['expected true Exact match', 'judged false Too terse for a capital'],
      ['expected false Expected exact match', 'judged false Too terse for a capital'],
      ['expected true Exact match', 'judged false Too terse for a capital'],
    ],
  );
  // The judges' calls count in the run's cost: 3 × (11 in, 3 out) at $1000 / $2000 per million.
  await page.locator('.runCost', { hasText: '$0.051 + 3 unpriced' }).waitFor();
}

async function killedMidRunKeepsAnswers({ page, dev, fakes, root }) {
  const oa = await seedProvider(dev, 'Fake OpenAI', 'openai');
  const an = await seedProvider(dev, 'Fake Anthropic', 'anthropic');
  await seedModel(dev, oa.id, 'quick');
  await seedModel(dev, an.id, 'slow');
  await fakes.respond({ path: '/oa/v1/chat/completions', status: 200, body: openAiReply('fast') });
  await fakes.respond({ path: '/anthropic/v1/messages', status: 200, delayMs: 60_000, body: anthropicReply('late') });
  await saveCaseScenario(dev, 'Half answered', {
    models: [
      [oa.id, 'quick'],
      [an.id, 'slow'],
    ],
    rows: [
      { id: 'a', values: { country: 'Chile', expected: '' } },
      { id: 'b', values: { country: 'Peru', expected: '' } },
    ],
  });
  await openStudio(page, dev);
  await loadScenario(page, 'Half answered');
  await closeToasts(page);
  await page.locator('.sendBtn').click();
  // The quick answers reach the history while the slow calls are still out.
  const runId = await until('the answered cells in the history', async () => {
    const list = await dev.invoke('history_list', {});
    return list[0]?.completed_count === 2 ? list[0].run_id : null;
  });
  dev.proc.kill('SIGKILL');
  await new Promise((r) => dev.proc.once('exit', r));

  const again = await startDevserver(process.env.LUMORA_DEVSERVER, `${root}/data`, {
    openaiBase: `${fakes.url}/oa/v1`,
    anthropicBase: `${fakes.url}/anthropic/v1`,
  });
  try {
    const run = await again.invoke('history_get', { runId });
    assert.deepEqual(
      run.results.map((r) => [r.row_id, r.model_key, r.status, r.output_text, r.row_values.country]),
      [
        ['a', `${oa.id}::quick`, 'completed', 'fast', 'Chile'],
        ['b', `${oa.id}::quick`, 'completed', 'fast', 'Peru'],
      ],
    );
  } finally {
    again.proc.kill('SIGTERM');
  }
}

export const caseRunJourneys = [
  {
    name: 'a run over every row fills prompts and rules from the row, and a model judges each answer',
    fakes: true,
    run: rowsRulesAndJudge,
  },
  {
    name: 'a devserver killed mid-run keeps the answered rows in the history',
    fakes: true,
    run: killedMidRunKeepsAnswers,
  },
];
