import { describe, expect, it } from 'vitest';
import type { BatchJob } from '../core/commands';
import type { ProviderDto, SavedModel } from '../lib/types';
import { FALLBACK_KINDS } from '../lib/kinds';
import {
  badgesByRun,
  batchBadge,
  batchCells,
  batchEstimate,
  batchFinished,
  batchRefusal,
  batchTargets,
  batchTotals,
  costSoFarText,
  finishedToast,
  mergeJobs,
  parseBatchJob,
  providerRows,
  unfinishedRuns,
} from './batch';
import { estimateRun } from './costs';
import type { RunJob } from './runJob';
import { testModel } from '../lib/testModels';

const provider = (id: string, name: string, kind: string): ProviderDto => ({
  id,
  name,
  provider_kind: kind,
  has_api_key: true,
});
const providers = [
  provider('oa', 'OpenAI', 'openai'),
  provider('an', 'Team key', 'anthropic'),
  provider('co', 'Cohere', 'cohere'),
  provider('fa', 'fal.ai', 'fal'),
];
const kinds = [...FALLBACK_KINDS, { id: 'cohere', label: 'Cohere', family: 'cohere' as const }];
const lookup = { providers, kinds };

const saved = (providerId: string, modelId: string, extra: Partial<SavedModel> = {}): SavedModel =>
  testModel(modelId, { id: `${providerId}-${modelId}`, providerId, ...extra });

const job = (over: Partial<BatchJob>): BatchJob => ({
  jobId: 'j1',
  runId: 'r1',
  providerId: 'oa',
  kind: 'openai',
  modelId: null,
  remoteId: 'batch_1',
  state: 'queued',
  total: 10,
  succeeded: 0,
  failed: 0,
  submittedAt: '2027-01-03T10:00:00.000Z',
  expectedAt: '2027-01-04T10:00:00.000Z',
  nextPollAt: null,
  pollIntervalMs: 30000,
  costUsd: null,
  message: null,
  settled: false,
  ...over,
});

describe('which models may run as a batch', () => {
  const models = [saved('oa', 'gpt'), saved('co', 'command'), saved('oa', 'painter', { modality: 'image' })];
  it.each([
    [['oa::gpt', 'co::command'], undefined],
    // A selected key whose saved model has gone counts as text, as for a live run.
    [['an::gone'], undefined],
    [
      ['oa::gpt', 'fa::flux'],
      'Batch runs take text models only: fal.ai::flux makes images, video or sound. Deselect it, or use Run.',
    ],
    [
      ['oa::painter', 'fa::flux'],
      'Batch runs take text models only: OpenAI::painter, fal.ai::flux make images, video or sound. Deselect them, or use Run.',
    ],
  ])('%j', (keys, want) => {
    expect(batchRefusal(keys, models, lookup)).toBe(want);
  });
});

describe('the cells a batch run submits', () => {
  const call = (job: Partial<RunJob>, content: string) => ({
    job: { key: 'oa::gpt', providerId: 'oa', modelId: 'gpt', status: 'running' as const, ...job },
    content,
  });
  const calls = [
    call(
      { variantId: 'v1', rowId: 'fr', rowIndex: 0, rowValues: { country: 'France' }, sample: 0 },
      'Capital of France?',
    ),
    call(
      { variantId: 'v1', rowId: 'fr', rowIndex: 0, rowValues: { country: 'France' }, sample: 1 },
      'Capital of France?',
    ),
    call(
      {
        key: 'an::claude',
        providerId: 'an',
        modelId: 'claude',
        variantId: 'v2',
        rowId: 'it',
        rowIndex: 1,
        rowValues: {},
      },
      'Tell me about Italy.',
    ),
    call({}, 'Hi'),
  ];
  const cells = batchCells(calls);

  it('has one cell per planned call at its place, with the compiled prompt and the row as the call used it', () => {
    expect(cells).toEqual([
      {
        position: 0,
        providerId: 'oa',
        modelId: 'gpt',
        variantId: 'v1',
        prompt: 'Capital of France?',
        rowId: 'fr',
        rowIndex: 0,
        rowValues: { country: 'France' },
        sample: 0,
      },
      { ...cells[0], position: 1, sample: 1 },
      {
        position: 2,
        providerId: 'an',
        modelId: 'claude',
        variantId: 'v2',
        prompt: 'Tell me about Italy.',
        rowId: 'it',
        rowIndex: 1,
        rowValues: {},
      },
      // A run over the Values form once carries no row or sample; its one variant is v1.
      { position: 3, providerId: 'oa', modelId: 'gpt', variantId: 'v1', prompt: 'Hi' },
    ]);
  });

  it('names the accounts it goes to, and which run live', () => {
    const withLive = [...cells, { ...cells[0], position: 4, providerId: 'co' }, { ...cells[0], position: 5 }];
    expect(batchTargets(withLive, lookup)).toEqual([
      { providerId: 'oa', label: 'OpenAI', calls: 4, batched: true },
      { providerId: 'an', label: 'Team key (Anthropic)', calls: 1, batched: true },
      { providerId: 'co', label: 'Cohere', calls: 1, batched: false },
    ]);
  });

  it('estimates half the price on batched kinds and the full price elsewhere', () => {
    const prices = { inputPricePerMTok: 1000, outputPricePerMTok: 2000 };
    const prompts = ['Capital of France?', 'Capital of France?', 'Tell me about Italy.'];
    const params = { max_tokens: 50 };
    const full = estimateRun(prompts, [prices], params).usd;
    expect(full).toBeGreaterThan(0);
    const got = batchEstimate(
      prompts,
      [
        { batched: true, prices },
        { batched: false, prices },
        { batched: true, prices: undefined },
      ],
      params,
    );
    expect(got.usd).toBeCloseTo(full * 0.5 + full, 12);
    expect(got.unpriced).toBe(1);
  });
});

describe('progress of a run per provider account', () => {
  it.each<[string, Array<Partial<BatchJob>>, string, number, number]>([
    ['queued', [{ state: 'queued' }], 'Queued', 0, 0],
    ['running with answers', [{ state: 'running', succeeded: 3, failed: 1 }], 'Running', 4, 1],
    ['ended', [{ state: 'ended', succeeded: 9, failed: 1 }], 'Completed', 10, 1],
    // A batch refused whole fails every call it held.
    ['failed', [{ state: 'failed', message: 'Quota exceeded' }], 'Failed: Quota exceeded', 10, 10],
    ['failed without words', [{ state: 'failed' }], 'Failed', 10, 10],
    ['expired', [{ state: 'expired', succeeded: 6, failed: 1 }], 'Expired', 10, 4],
    ['cancelling', [{ state: 'cancelling', succeeded: 2 }], 'Cancelling…', 2, 0],
    ['cancelled', [{ state: 'cancelled', succeeded: 2 }], 'Cancelled', 10, 8],
    [
      'split, one part moving',
      [
        { jobId: 'a', state: 'queued' },
        { jobId: 'b', state: 'ended', succeeded: 10 },
      ],
      'Running',
      10,
      0,
    ],
    [
      'split, a cancel asked while a part ended',
      [
        { jobId: 'a', state: 'cancelling' },
        { jobId: 'b', state: 'ended', succeeded: 10 },
      ],
      'Cancelling…',
      10,
      0,
    ],
    [
      'split, one part failed',
      [
        { jobId: 'a', state: 'ended', succeeded: 10 },
        { jobId: 'b', state: 'failed', message: 'Too large' },
        { jobId: 'c', state: 'expired', succeeded: 10 },
      ],
      'Failed: Too large',
      30,
      10,
    ],
  ])('%s', (_, jobs, word, done, failed) => {
    const [row] = providerRows(
      jobs.map((j) => job(j)),
      lookup,
    );
    expect([row.word, row.done, row.failed, row.total / 10]).toEqual([word, done, failed, jobs.length]);
  });

  const jobs = [
    job({ jobId: 'c', providerId: 'an', kind: 'anthropic', state: 'running', submittedAt: '2027-01-03T10:00:02Z' }),
    job({ jobId: 'a', state: 'ended', succeeded: 10, costUsd: 0.01 }),
    job({ jobId: 'b', state: 'running', succeeded: 4, costUsd: 0.002, submittedAt: '2027-01-03T10:00:01Z' }),
  ];

  it('groups the jobs by account in the order they were submitted, adding counts and costs', () => {
    const rows = providerRows(jobs, lookup);
    expect(rows.map((r) => [r.label, r.word, r.done, r.total, r.finished])).toEqual([
      ['OpenAI', 'Running', 14, 20, false],
      ['Team key (Anthropic)', 'Running', 0, 10, false],
    ]);
    expect(rows[0].costUsd).toBeCloseTo(0.012, 12);
    expect(rows[1].costUsd).toBeNull();
    expect(rows[0].submittedAt).toBe('2027-01-03T10:00:00.000Z');
  });

  it('totals a run and says how many accounts are done', () => {
    const ended = mergeJobs(jobs, [
      job({ jobId: 'c', providerId: 'an', kind: 'anthropic', state: 'ended', succeeded: 8 }),
    ]);
    const totals = batchTotals(providerRows(ended, lookup));
    expect(totals).toMatchObject({ total: 30, done: 24, failed: 2, providers: 2, providersDone: 1 });
    expect(batchBadge(totals)).toBe('Batch: 1 of 2 providers done');
    expect(batchBadge({ providers: 1, providersDone: 0 })).toBe('Batch: 0 of 1 provider done');
    expect(costSoFarText(ended)).toBe('$0.012');
    expect(costSoFarText([job({})])).toBe('—');
  });

  it('is finished once every job is final', () => {
    expect(batchFinished(jobs)).toBe(false);
    expect(batchFinished(jobs.map((j) => ({ ...j, state: 'cancelling' as const })))).toBe(false);
    for (const state of ['ended', 'failed', 'expired', 'cancelled'] as const)
      expect(batchFinished(jobs.map((j) => ({ ...j, state })))).toBe(true);
  });

  it('tells how a finished run went', () => {
    expect(finishedToast({ total: 20, done: 20, failed: 0, costUsd: null, providers: 2, providersDone: 2 })).toEqual({
      severity: 'success',
      summary: 'Batch run',
      detail: 'Finished: 20 ok, 0 failed.',
    });
    expect(
      finishedToast({ total: 20, done: 20, failed: 3, costUsd: null, providers: 2, providersDone: 2 }),
    ).toMatchObject({ severity: 'warn', detail: 'Finished: 17 ok, 3 failed.' });
  });
});

describe('the jobs the page knows', () => {
  it('takes an update in place of the job it updates and keeps the newest submit first', () => {
    const older = job({ jobId: 'old', runId: 'r0', submittedAt: '2027-01-02T10:00:00Z' });
    const newer = job({ jobId: 'new', runId: 'r1' });
    const list = mergeJobs([], [older, newer]);
    expect(list.map((j) => j.jobId)).toEqual(['new', 'old']);
    const updated = mergeJobs(list, [{ ...older, state: 'ended', succeeded: 10 }]);
    expect(updated.map((j) => [j.jobId, j.state])).toEqual([
      ['new', 'queued'],
      ['old', 'ended'],
    ]);
  });

  it('badges each run with its accounts done', () => {
    const list = [
      job({ jobId: 'a', runId: 'r2', providerId: 'an', state: 'ended' }),
      job({ jobId: 'b', runId: 'r2', providerId: 'oa', state: 'running' }),
      job({ jobId: 'c', runId: 'r2', providerId: 'oa', state: 'ended' }),
      job({ jobId: 'd', runId: 'r1', state: 'cancelled' }),
    ];
    expect([...badgesByRun(list)]).toEqual([
      ['r2', 'Batch: 1 of 2 providers done'],
      ['r1', 'Batch: 1 of 1 provider done'],
    ]);
  });

  it('lists the runs still going, newest first, once each', () => {
    const list = [
      job({ jobId: 'a', runId: 'r3' }),
      job({ jobId: 'b', runId: 'r2', state: 'ended' }),
      job({ jobId: 'c', runId: 'r1', state: 'running' }),
      job({ jobId: 'd', runId: 'r3', state: 'ended' }),
    ];
    expect(unfinishedRuns(list)).toEqual(['r3', 'r1']);
  });

  it.each([
    ['a job', job({}), true],
    ['a job without its optional members', { ...job({}), remoteId: undefined, costUsd: undefined }, true],
    ['an unknown state', { ...job({}), state: 'paused' }, false],
    ['a count that is not one', { ...job({}), total: '10' }, false],
    ['a cost that is not one', { ...job({}), costUsd: -1 }, false],
    ['no job id', { ...job({}), jobId: 7 }, false],
    ['not an object', 'ended', false],
    ['null', null, false],
  ])('an event holding %s', (_, payload, taken) => {
    expect(parseBatchJob(payload) !== null).toBe(taken);
  });

  it('reads absent optional members as null', () => {
    const got = parseBatchJob({ ...job({}), remoteId: undefined, costUsd: undefined, message: undefined });
    expect(got).toMatchObject({ remoteId: null, costUsd: null, message: null, jobId: 'j1', state: 'queued' });
  });
});
