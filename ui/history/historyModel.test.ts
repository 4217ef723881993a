import { describe, expect, it } from 'vitest';
import type { SnapshotRun } from '../run/snapshot';
import type { RunJob } from '../run/runJob';
import {
  asSnapshotRuns,
  compareRuns,
  countsText,
  deltaText,
  flippedRules,
  partnerOf,
  textSides,
  verdictFlip,
  filterRuns,
  historyFolder,
  matrixOf,
  markSaved,
  recordResults,
  withVerdicts,
  type HistoryResultDto,
  type HistorySummary,
} from './historyModel';
import { KEEP_DEFAULT, KEEP_MAX, keepEntry, parseKeep } from './retention';

const job = (variantId: string, key: string, more: Partial<RunJob> = {}): RunJob => ({
  key,
  providerId: key.split('::')[0],
  modelId: key.split('::')[1],
  variantId,
  status: 'completed',
  outputText: `${variantId} ${key}`,
  ...more,
});

describe('recording a run', () => {
  it('keeps answered results in order with their saved media, verdicts, usage and cost', () => {
    const results = [
      job('v1', 'p::a', {
        latencyMs: 412,
        usage: { inputTokens: 35, outputTokens: 128 },
        costUsd: 0.0123,
        eval: { passed: true, results: [] },
      }),
      job('v1', 'p::b', { status: 'failed', error: 'boom', outputText: undefined }),
      job('v2', 'p::a', { status: 'running', outputText: undefined }),
    ];
    const saved: SnapshotRun[] = [
      {
        variantId: 'v1',
        modelKey: 'p::a',
        providerId: 'p',
        modelId: 'a',
        displayLabel: 'A',
        status: 'completed',
        outputText: '',
        assets: [
          {
            type: 'image',
            relativePath: 'history/r/p_a/asset_0.png',
            fileName: 'x.png',
            sourceUrl: 'https://t/x?sig=1',
          },
        ],
      },
    ];
    expect(recordResults(results, saved)).toEqual([
      {
        variantId: 'v1',
        modelKey: 'p::a',
        providerId: 'p',
        modelId: 'a',
        status: 'completed',
        outputText: 'v1 p::a',
        latencyMs: 412,
        usage: { inputTokens: 35, outputTokens: 128 },
        costUsd: 0.0123,
        eval: { passed: true, results: [] },
        assets: [{ type: 'image', relativePath: 'history/r/p_a/asset_0.png', fileName: 'x.png' }],
      },
      { variantId: 'v1', modelKey: 'p::b', providerId: 'p', modelId: 'b', status: 'failed', error: 'boom', assets: [] },
    ]);
  });
});

describe('reading a stored run', () => {
  const stored: HistoryResultDto[] = [
    {
      variant_id: 'v2',
      model_key: 'p::a',
      provider_id: 'p',
      model_id: 'a',
      status: 'completed',
      output_text: 'hi',
      error: null,
      latency_ms: 5,
      usage: { inputTokens: 1, outputTokens: 2 },
      cost_usd: 0.0002,
      eval: { passed: false, results: [] },
      assets: [],
    },
  ];

  it('gives the restorer its snapshot shape and adds verdicts and usage back', () => {
    const snap = asSnapshotRuns(stored);
    expect(snap.runs[0]).toMatchObject({ variantId: 'v2', modelKey: 'p::a', outputText: 'hi', latencyMs: 5 });
    const back = withVerdicts([job('v2', 'p::a', { outputText: 'hi' })], stored);
    expect(back[0].usage).toEqual({ inputTokens: 1, outputTokens: 2 });
    expect(back[0].costUsd).toBe(0.0002);
    expect(back[0].eval?.passed).toBe(false);
  });

  it('builds the matrix from the workspace variants and adds rows for variants it lacks', () => {
    const state = { promptVariants: [{ id: 'v1', label: 'first', text: 'a' }, { id: 'bad' }] };
    const m = matrixOf(state, [job('v1', 'p::a'), job('v3', 'p::b'), job('v1', 'p::b')]);
    expect(m.models).toEqual(['p::a', 'p::b']);
    expect(m.variants).toEqual([
      { id: 'v1', label: 'first', text: 'a' },
      { id: 'v3', label: 'v3', text: '' },
    ]);
  });

  it('filters the list on the prompt line, ignoring case and outer space', () => {
    const row = (id: string, line: string): HistorySummary => ({
      run_id: id,
      started_at: '',
      ended_at: '',
      scenario_id: null,
      prompt_line: line,
      model_count: 1,
      completed_count: 1,
      failed_count: 0,
    });
    const rows = [row('a', 'Write a Haiku'), row('b', 'Summarise')];
    expect(filterRuns(rows, '  haiku ').map((r) => r.run_id)).toEqual(['a']);
    expect(filterRuns(rows, '').length).toBe(2);
  });
});

describe('comparing with the current run', () => {
  it('pairs cells by variant and model, with differences and changed verdicts', () => {
    const stored = [
      job('v1', 'p::a', {
        latencyMs: 400,
        usage: { inputTokens: 30, outputTokens: 100 },
        eval: { passed: true, results: [] },
      }),
      job('v1', 'p::b', { latencyMs: 100 }),
      job('v2', 'p::a'),
    ];
    const current = [
      job('v1', 'p::a', {
        latencyMs: 520,
        usage: { inputTokens: 30, outputTokens: 90 },
        eval: { passed: false, results: [] },
      }),
      job('v1', 'p::b', { latencyMs: 100 }),
      job('v1', 'p::c'),
    ];
    const cells = compareRuns(stored, current);
    expect(cells.map((c) => [c.variantId, c.modelKey, !!c.before, !!c.after, c.verdictChanged])).toEqual([
      ['v1', 'p::a', true, true, true],
      ['v1', 'p::b', true, true, false],
      ['v2', 'p::a', true, false, false],
      ['v1', 'p::c', false, true, false],
    ]);
    expect(deltaText(cells[0])).toBe('+120 ms · ±0 → −10 tok');
    expect(deltaText(cells[1])).toBe('±0 ms');
    expect(deltaText(cells[2])).toBe('');
  });
});

describe('comparing two runs cell by cell', () => {
  const rule = (name: string, passed: boolean) => ({ name, passed, message: '' });
  it('names flipped verdicts and rules, marks the text differences and skips failed sides', () => {
    const a = [
      job('v1', 'p::a', {
        outputText: 'The sky is blue.',
        eval: { passed: true, results: [rule('contains sky', true), rule('max 40 chars', true)] },
      }),
      job('v1', 'p::b', { status: 'failed', error: 'boom', outputText: undefined }),
    ];
    const b = [
      job('v1', 'p::a', {
        outputText: 'The sky is grey today.',
        eval: { passed: false, results: [rule('contains sky', true), rule('max 40 chars', false)] },
      }),
      job('v1', 'p::b', { outputText: 'fine now' }),
    ];
    const [first, second] = compareRuns(a, b);
    expect(verdictFlip(first)).toBe('passed → failed');
    expect(flippedRules(first.before?.eval, first.after?.eval)).toEqual(['max 40 chars: ✓ → ✗']);
    expect(textSides(first)).toEqual({
      before: [
        { kind: 'same', text: 'The sky is ' },
        { kind: 'removed', text: 'blue.' },
      ],
      after: [
        { kind: 'same', text: 'The sky is ' },
        { kind: 'added', text: 'grey today.' },
      ],
    });
    expect(verdictFlip(second)).toBe('');
    expect(textSides(second)).toBeUndefined();
  });

  const summary = (run_id: string, more: Partial<HistorySummary> = {}): HistorySummary => ({
    run_id,
    started_at: '',
    ended_at: '',
    scenario_id: null,
    prompt_line: 'p',
    model_count: 2,
    completed_count: 1,
    failed_count: 1,
    ...more,
  });

  it.each([
    ['b', 'c', 'the next older run'],
    ['c', 'b', 'the next newer run at the end of the list'],
    ['gone', 'a', 'any other run when the open one is not listed'],
  ])('pairs %s with %s (%s)', (first, partner) => {
    expect(partnerOf([summary('a'), summary('b'), summary('c')], first)).toBe(partner);
  });

  it('lists a stopped run as stopped', () => {
    expect(countsText(summary('a', { stopped: true }))).toBe('2 models · 1 completed · 1 failed · stopped');
    expect(countsText(summary('a'))).toBe('2 models · 1 completed · 1 failed');
    expect(countsText(summary('a', { cost_usd: 0.085, unpriced_count: 2 }))).toBe(
      '2 models · 1 completed · 1 failed · $0.085 + 2 unpriced',
    );
    expect(countsText(summary('a', { cost_usd: 1.5, unpriced_count: 0 }))).toBe(
      '2 models · 1 completed · 1 failed · $1.50',
    );
    expect(countsText(summary('a', { cost_usd: null, unpriced_count: 1 }))).toBe('2 models · 1 completed · 1 failed');
  });
});

describe('retention setting', () => {
  it.each([
    ['1', 1],
    ['0', 0],
    [' 25 ', 25],
    ['-1', KEEP_DEFAULT],
    ['2.5', KEEP_DEFAULT],
    ['', KEEP_DEFAULT],
    [null, KEEP_DEFAULT],
    ['abc', KEEP_DEFAULT],
  ])('reads %j as %d', (text, n) => {
    expect(parseKeep(text)).toBe(n);
  });
});

describe('typing the retention count', () => {
  it.each([
    ['1', 1],
    [' 0 ', 0],
    [String(KEEP_MAX), KEEP_MAX],
  ])('takes %j as %d', (text, n) => {
    expect(keepEntry(text, 7)).toEqual({ value: n });
  });

  it.each(['abc', '-5', '2.5', '', String(KEEP_MAX + 1), '1e3'])('refuses %j and keeps the previous count', (text) => {
    const entry = keepEntry(text, 7);
    expect(entry.value).toBe(7);
    expect(entry.error).toContain(`“${text.trim()}” is not a whole number from 0 to ${KEEP_MAX}`);
    expect(entry.error).toContain('Still keeping the last 7 runs.');
  });
});

describe('copying a run’s media', () => {
  it('uses the scenario copy with the run’s history folder', async () => {
    const { saveRunMedia } = await import('../run/snapshot');
    const written: string[] = [];
    const io = {
      download: async (_url: string, rel: string) => written.push(`get ${rel}`),
      write: async (rel: string) => written.push(`put ${rel}`),
      read: async () => new Uint8Array(),
    };
    const results = [
      job('v1', 'fal::flux', {
        outputText: 'url: data:image/png;base64,QUJDRA==\nurl: https://cdn.example/a.webp',
        outputAssets: [
          { type: 'image', url: 'https://cdn.example/a.webp?sig=x' },
          { type: 'image', url: 'data:image/png;base64,QUJDRA==' },
        ],
      }),
    ];
    const snap = await saveRunMedia(results, 'r1', (k) => k, io, new Map(), new Date(0), historyFolder('r1'));
    expect(written).toEqual(['get history/r1/fal_flux/asset_0.webp', 'put history/r1/fal_flux/asset_1.png']);
    const record = recordResults(results, snap?.runs ?? []);
    expect(record[0].assets.map((a) => a.relativePath)).toEqual([
      'history/r1/fal_flux/asset_0.webp',
      'history/r1/fal_flux/asset_1.png',
    ]);
    expect(JSON.stringify(record)).not.toContain('sig=x');
    // The image is a file now: neither stored form carries its bytes again in the text.
    for (const stored of [snap, record]) expect(JSON.stringify(stored)).not.toContain('QUJDRA');
    expect(record[0].outputText).toBe('url: data:image/png;base64,…\nurl: https://cdn.example/a.webp');
  });
});

describe('a run recorded in parts', () => {
  const row = (rowId: string, rowIndex: number, sample: number, more: Partial<RunJob> = {}) =>
    job('v1', 'fal::flux', {
      rowId,
      rowIndex,
      rowValues: { city: `c${rowIndex}` },
      sample,
      outputAssets: [{ type: 'image', url: `https://cdn.example/${rowId}-${sample}.png` }],
      ...more,
    });

  it('records each result with its row, sample and place, and its own media', async () => {
    const { saveRunMedia } = await import('../run/snapshot');
    const io = { download: async () => {}, write: async () => {}, read: async () => new Uint8Array() };
    const taken = new Set<string>();
    const folder = historyFolder('r1');
    // Two batches of the same model and variant: the second never reuses the first one's names.
    const first = [row('a', 0, 0), row('a', 0, 1)];
    const snap1 = await saveRunMedia(first, 'r1', (k) => k, io, new Map(), new Date(0), folder, taken);
    markSaved(taken, snap1?.runs ?? []);
    const second = [row('b', 1, 0), row('b', 1, 1, { status: 'failed', error: 'boom', outputAssets: undefined })];
    const snap2 = await saveRunMedia(second, 'r1', (k) => k, io, new Map(), new Date(0), folder, taken);
    const rec1 = recordResults(first, snap1?.runs ?? [], [4, 5]);
    const rec2 = recordResults(second, snap2?.runs ?? [], [6, 7]);
    const paths = [...rec1, ...rec2].flatMap((r) => r.assets.map((a) => a.relativePath));
    expect(paths).toHaveLength(3);
    expect(new Set(paths).size).toBe(3);
    expect(rec1[1]).toMatchObject({ rowId: 'a', rowIndex: 0, rowValues: { city: 'c0' }, sample: 1, position: 5 });
    expect(rec1[1].assets[0].fileName).toBe('a-1.png');
    expect(rec2[1]).toMatchObject({ rowId: 'b', sample: 1, position: 7, status: 'failed', assets: [] });
    // A run over the Values form records none of them.
    const plain = recordResults([job('v1', 'p::a')], []);
    expect(Object.keys(plain[0]).filter((k) => /^row|^sample|^position/.test(k))).toEqual([]);
  });

  it('gives a stored run its rows and samples back', async () => {
    const { restoreSnapshot } = await import('../run/snapshot');
    const base: HistoryResultDto = {
      variant_id: 'v1',
      model_key: 'p::a',
      provider_id: 'p',
      model_id: 'a',
      status: 'completed',
      output_text: 'hi',
      error: null,
      latency_ms: 5,
      usage: null,
      eval: null,
      assets: [],
    };
    const stored: HistoryResultDto[] = [
      { ...base, row_id: 'r1', row_index: 3, row_values: { q: 'x' }, sample: 2 },
      { ...base, row_id: null, row_index: null, row_values: null, sample: null },
      base,
    ];
    const { results } = await restoreSnapshot(asSnapshotRuns(stored), async (rel) => rel);
    expect(results[0]).toMatchObject({ rowId: 'r1', rowIndex: 3, rowValues: { q: 'x' }, sample: 2 });
    for (const r of results.slice(1)) {
      expect([r.rowId, r.rowIndex, r.rowValues, r.sample]).toEqual([undefined, undefined, undefined, undefined]);
    }
  });
});
