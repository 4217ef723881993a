import { describe, expect, it } from 'vitest';
import {
  cellSamples,
  cellState,
  columnJobs,
  expandedRow,
  gridCell,
  gridColumns,
  groupSamples,
  hasRows,
  indexGrid,
  meanLatency,
  passRate,
  passRateText,
  percentile,
  rowTitle,
  rowValuesText,
  visibleRows,
  summarizeColumn,
  summaryText,
} from './caseGrid';
import { cellKey, type RunJob } from './runJob';

type Extra = Partial<RunJob> & { judgeUsage?: { inputTokens: number; outputTokens: number }; judgeCostUsd?: number };

function job(extra: Extra = {}): RunJob {
  return {
    key: 'p::a',
    providerId: 'p',
    modelId: 'a',
    variantId: 'v1',
    status: 'completed',
    outputText: 'ok',
    ...extra,
  };
}

const ok = (outputText: string, extra: Extra = {}) => job({ outputText, ...extra });
const failed = (error: string) => job({ status: 'failed', outputText: undefined, error });
const running = () => job({ status: 'running', outputText: undefined });
const verdict = (passed: boolean) => ({ passed, results: [{ name: 'r', passed, message: '' }] });

/** Jobs in the run's order: row, variant, model, sample. */
function run(rows: string[], variants: string[], models: string[], repeat = 1): RunJob[] {
  const out: RunJob[] = [];
  rows.forEach((rowId, rowIndex) => {
    for (const variantId of variants)
      for (const key of models)
        for (let s = 0; s < repeat; s++)
          out.push(
            job({
              key,
              variantId,
              rowId,
              rowIndex,
              rowValues: { city: rowId.toUpperCase() },
              sample: repeat > 1 ? s : undefined,
              outputText: `${variantId} ${key} ${rowId} ${s}`,
            }),
          );
  });
  return out;
}

describe('indexing a run over rows', () => {
  it('orders rows by their table position, not by when their answers came', () => {
    const jobs = run(['r1', 'r2', 'r3'], ['v1'], ['p::a']).reverse();
    const index = indexGrid(jobs);
    expect(index.rows.map((r) => [r.id, r.number, r.values.city])).toEqual([
      ['r1', 1, 'R1'],
      ['r2', 2, 'R2'],
      ['r3', 3, 'R3'],
    ]);
  });

  it('numbers rows without a stored position after those with one, in order of appearance', () => {
    const index = indexGrid([job({ rowId: 'x' }), job({ rowId: 'b', rowIndex: 4 }), job({ rowId: 'y' })]);
    expect(index.rows.map((r) => [r.id, r.number])).toEqual([
      ['b', 5],
      ['x', 2],
      ['y', 3],
    ]);
  });

  it.each([
    ['models', 'v2', ['p::a', 'p::b', 'p::c'], 'p::b', 'v2 p::b r2 0'],
    ['variants', 'p::c', ['v1', 'v2'], 'v1', 'v1 p::c r2 0'],
  ] as const)('axis %s with %s fixed has columns %j; cell under %s reads %s', (axis, fixed, columns, column, text) => {
    const index = indexGrid(run(['r1', 'r2'], ['v1', 'v2'], ['p::a', 'p::b', 'p::c']));
    expect(gridColumns(index, axis)).toEqual(columns);
    const cell = index.cells.get(gridCell(axis, fixed, column, 'r2'));
    expect(cell?.map((j) => j.outputText)).toEqual([text]);
  });

  it('puts the samples of a cell together in sample order', () => {
    const jobs = run(['r1'], ['v1'], ['p::a'], 3);
    const index = indexGrid([jobs[2], jobs[0], jobs[1]]);
    expect(index.cells.get(cellKey('v1', 'p::a', 'r1'))?.map((j) => j.sample)).toEqual([0, 1, 2]);
  });

  it('leaves out results without a row and finds cells of results without a variant', () => {
    const index = indexGrid([job({ key: 'p::z' }), job({ variantId: undefined, rowId: 'r1', rowIndex: 0 })]);
    expect(index.models).toEqual(['p::a']);
    expect(index.variants).toEqual(['']);
    expect(index.cells.get(gridCell('models', '', 'p::a', 'r1'))).toHaveLength(1);
    expect(hasRows([job()])).toBe(false);
    expect(hasRows([job(), job({ rowId: 'r1' })])).toBe(true);
  });

  /** What a fresh index of the same results holds, for comparing an updated index with. */
  const contents = (i: ReturnType<typeof indexGrid>) => ({
    rows: i.rows,
    variants: i.variants,
    models: i.models,
    cells: [...i.cells].sort(),
    pairs: [...i.pairs].sort(),
  });

  it.each([
    ['an answer replaces its running job', (list: RunJob[]) => (list[5] = { ...list[5], outputText: 'late' })],
    [
      'several answers in one flush',
      (list: RunJob[]) => [1, 6, 7].forEach((i) => (list[i] = { ...list[i], status: 'failed', error: 'down' })),
    ],
    ['a flush that changed nothing', () => {}],
  ])('after %s, keeps the lists of unchanged cells and columns and renews the others', (_, change) => {
    const jobs = run(['r1', 'r2'], ['v1', 'v2'], ['p::a', 'p::b'], 2);
    const first = indexGrid(jobs);
    const firstCells = new Map(first.cells);
    const next = jobs.slice();
    change(next);
    const second = indexGrid(next, first);
    expect(contents(second)).toEqual(contents(indexGrid(next)));
    expect(second.rows).toBe(first.rows);
    const changed = next.filter((j, i) => j !== jobs[i]);
    for (const [key, list] of second.cells) {
      const touched = changed.some((j) => cellKey(j.variantId, j.key, j.rowId) === key);
      expect(list === firstCells.get(key)).toBe(!touched);
    }
    for (const [key, list] of second.pairs) {
      const touched = changed.some((j) => cellKey(j.variantId, j.key) === key);
      expect(list === first.pairs.get(key)).toBe(!touched);
    }
  });

  it.each([
    ['a new run with other rows', (list: RunJob[]) => list.map((j) => ({ ...j, rowId: `${j.rowId}'` }))],
    ['a longer list', (list: RunJob[]) => [...list, job({ rowId: 'r9', rowIndex: 9 })]],
    ['a job of another cell in the same place', (list: RunJob[]) => [list[1], list[0], ...list.slice(2)]],
  ])('indexes %s afresh', (_, change) => {
    const jobs = run(['r1', 'r2'], ['v1'], ['p::a', 'p::b'], 2);
    const first = indexGrid(jobs);
    const next = change(jobs.slice());
    expect(contents(indexGrid(next, first))).toEqual(contents(indexGrid(next)));
  });

  it('gives each column every result of its variant and model', () => {
    const index = indexGrid(run(['r1', 'r2'], ['v1', 'v2'], ['p::a', 'p::b'], 2));
    const texts = (axis: 'models' | 'variants', fixed: string, column: string) =>
      columnJobs(index, axis, fixed, column).map((j) => j.outputText);
    expect(texts('models', 'v2', 'p::a')).toEqual(['v2 p::a r1 0', 'v2 p::a r1 1', 'v2 p::a r2 0', 'v2 p::a r2 1']);
    expect(texts('variants', 'p::a', 'v2')).toEqual(texts('models', 'v2', 'p::a'));
    expect(texts('models', 'v3', 'p::a')).toEqual([]);
  });

  it('gives the expand dialog every sample of a cell', () => {
    const jobs = run(['r1', 'r2'], ['v1'], ['p::a'], 3);
    expect(cellSamples(jobs.reverse(), cellKey('v1', 'p::a', 'r2')).map((j) => [j.rowId, j.sample])).toEqual([
      ['r2', 0],
      ['r2', 1],
      ['r2', 2],
    ]);
  });
  it.each([
    ['v1', 'r2', 'v1 · Row 2', 3],
    ['', 'r1', ' · Row 1', 1],
    ['v1', 'gone', 'v1 · Row', 0],
  ])('finds the expand dialog a cell of variant %j and row %s, titled %s', (variantId, rowId, title, count) => {
    const jobs = [
      ...run(['r1', 'r2'], ['v1'], ['p::a'], 3),
      job({ variantId: undefined, rowId: 'r1', rowIndex: 0, sample: undefined }),
    ];
    const found = expandedRow(jobs, variantId, 'p::a', rowId, (samples) => `${variantId} · ${rowTitle(samples)}`);
    expect(found.title).toBe(title);
    expect(found.samples).toHaveLength(count);
    expect(found.job).toBe(found.samples[0]);
  });
});

describe('samples of a cell', () => {
  it.each([
    ['one answer', [ok('Paris')], [['answer', 'Paris', 1]]],
    [
      'answers equal once trimmed, most frequent first',
      [ok('Lyon'), ok('Paris'), ok(' Paris\n'), ok('Paris')],
      [
        ['answer', 'Paris', 3],
        ['answer', 'Lyon', 1],
      ],
    ],
    [
      'failures by message, ties in order of appearance',
      [failed('chat failed (500): down'), ok('Paris'), failed('chat failed (500): down'), ok('Nice'), ok('Paris')],
      [
        ['failed', 'chat failed (500): down', 2],
        ['answer', 'Paris', 2],
        ['answer', 'Nice', 1],
      ],
    ],
    [
      'an empty answer is its own group, a failure with the same text is not',
      [ok(''), ok('  '), failed('')],
      [
        ['answer', '', 2],
        ['failed', '', 1],
      ],
    ],
    ['running samples wait outside the groups', [running(), ok('Paris')], [['answer', 'Paris', 1]]],
  ])('%s', (_, samples, groups) => {
    expect(groupSamples(samples).map((g) => [g.kind, g.text, g.count])).toEqual(groups);
  });

  it.each([
    ['no rules', [ok('a'), ok('b')], undefined, ''],
    ['all pass', [ok('a', { eval: verdict(true) }), ok('b', { eval: verdict(true) })], [2, 2], '2/2 passed'],
    [
      'failed calls have no verdict and are not counted',
      [ok('a', { eval: verdict(true) }), ok('b', { eval: verdict(false) }), failed('x'), running()],
      [1, 2],
      '1/2 passed',
    ],
    ['none pass', [ok('a', { eval: verdict(false) })], [0, 1], '0/1 passed'],
  ])('pass rate with %s', (_, samples, want, text) => {
    const rate = passRate(samples);
    expect(rate && [rate.passed, rate.evaluated]).toEqual(want);
    expect(passRateText(rate)).toBe(text);
  });

  it.each([
    [[], 'queued'],
    [[ok('a'), running()], 'running'],
    [[failed('x'), failed('y')], 'failed'],
    [[failed('x'), ok('a')], 'done'],
  ] as const)('cell of %j is %s', (samples, state) => {
    expect(cellState(samples)).toBe(state);
  });

  it('averages the latency of answered samples only', () => {
    expect(meanLatency([ok('a', { latencyMs: 100 }), ok('b', { latencyMs: 301 }), failed('x'), running()])).toBe(200.5);
    expect(meanLatency([failed('x')])).toBeUndefined();
  });
});

describe('column summary', () => {
  it.each([
    [[], 0.95, undefined],
    [[7], 0.95, 7],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 0.95, 10],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9, 10], 0.5, 5],
    [Array.from({ length: 20 }, (_, i) => i + 1), 0.95, 19],
    [Array.from({ length: 100 }, (_, i) => i + 1), 0.95, 95],
    [Array.from({ length: 101 }, (_, i) => i + 1), 0.95, 96],
  ])('nearest-rank percentile of %j at %s is %s', (sorted, p, want) => {
    expect(percentile(sorted, p)).toBe(want);
  });

  it('counts verdicts, latencies, tokens and costs of a known column, judge calls included', () => {
    const cells = [
      [
        ok('a', { latencyMs: 100, eval: verdict(true), usage: { inputTokens: 10, outputTokens: 20 }, costUsd: 0.01 }),
        ok('a', {
          latencyMs: 300,
          eval: verdict(false),
          usage: { inputTokens: 10, outputTokens: 30 },
          costUsd: 0.02,
          judgeUsage: { inputTokens: 50, outputTokens: 5 },
          judgeCostUsd: 0.005,
        }),
      ],
      [failed('chat failed (429): slow down'), running()],
      [ok('b', { latencyMs: 200, eval: verdict(true) })],
    ];
    const s = summarizeColumn(cells);
    expect(s.pass).toEqual({ passed: 2, evaluated: 3 });
    expect(s.meanLatencyMs).toBe(200);
    expect(s.p95LatencyMs).toBe(300);
    expect(s.tokens).toEqual({ inputTokens: 70, outputTokens: 55 });
    expect(s.cost.known).toBeCloseTo(0.035);
    expect([s.cost.priced, s.cost.unknown]).toEqual([2, 1]);
    expect(summaryText(s)).toBe('2/3 passed (67%) · mean 200 ms · p95 300 ms · 70 → 55 tok · $0.035 + 1 unpriced');
  });

  it.each([
    ['nothing answered yet', [[running()]], ''],
    ['only failures', [[failed('x')]], ''],
    ['answers without usage, price or rules', [[ok('a', { latencyMs: 412 })]], 'mean 412 ms · p95 412 ms · —'],
    [
      'every answer priced',
      [[ok('a', { latencyMs: 10, costUsd: 0.5 })], [ok('b', { latencyMs: 21, costUsd: 0.75 })]],
      'mean 16 ms · p95 21 ms · $1.25',
    ],
  ])('reads right with %s', (_, cells, text) => {
    expect(summaryText(summarizeColumn(cells))).toBe(text);
  });

  it('sums a whole 10,000-sample column the same as a direct count', () => {
    const cells = Array.from({ length: 1000 }, (_, r) =>
      Array.from({ length: 10 }, (_, s) => ok('x', { latencyMs: r * 10 + s, eval: verdict(s % 4 !== 0) })),
    );
    const s = summarizeColumn(cells);
    expect(s.pass).toEqual({ passed: 7000, evaluated: 10000 });
    expect(s.meanLatencyMs).toBe(4999.5);
    expect(s.p95LatencyMs).toBe(9499);
  });
});

describe('row values', () => {
  it.each([
    [{ city: 'Paris', lang: 'fr' }, 'city: Paris · lang: fr'],
    [{ city: 'Paris', lang: ' ' }, 'city: Paris'],
    [{}, ''],
  ])('%j reads %s', (values, text) => {
    expect(rowValuesText(values)).toBe(text);
  });
});

describe('rows in view', () => {
  it.each([
    ['top of a long table', 0, 660, 1000, [0, 9]],
    ['middle', 100, 660, 1000, [96, 109]],
    ['bottom', 995, 660, 1000, [991, 1000]],
    ['a table shorter than the view', 0, 660, 3, [0, 3]],
    ['scrolled past the end after the rows shrank', 500, 660, 20, [20, 20]],
    ['an empty table', 0, 660, 0, [0, 0]],
  ])('%s', (_, first, height, count, [start, end]) => {
    expect(visibleRows(first, height, 132, count, 4)).toEqual({ start, end });
  });
});
