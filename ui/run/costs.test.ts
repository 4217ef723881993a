import { describe, expect, it } from 'vitest';
import {
  BUDGET_ERROR,
  budgetReached,
  budgetReachedText,
  callCost,
  costText,
  DEFAULT_REPLY_TOKENS,
  estimateRun,
  estimateText,
  needsEstimate,
  parseBudget,
  parsePrice,
  PRICE_ERROR,
  replyTokens,
  runCost,
  runCostText,
  withCostText,
} from './costs';

const PRICED = { inputPricePerMTok: 1000, outputPricePerMTok: 2000 };

describe('cost of one call', () => {
  it.each([
    [{ inputTokens: 5, outputTokens: 7 }, PRICED, 0.019],
    [{ inputTokens: 5, outputTokens: 7 }, { inputPricePerMTok: 500, outputPricePerMTok: 3000 }, 0.0235],
    [{ inputTokens: 1_000_000, outputTokens: 0 }, { inputPricePerMTok: 3, outputPricePerMTok: 15 }, 3],
    [{ inputTokens: 5, outputTokens: 7 }, { inputPricePerMTok: 0, outputPricePerMTok: 0 }, 0],
    [undefined, PRICED, undefined],
    [{ inputTokens: 5, outputTokens: 7 }, undefined, undefined],
    [{ inputTokens: 5, outputTokens: 7 }, { inputPricePerMTok: 1, outputPricePerMTok: null }, undefined],
    [{ inputTokens: 5, outputTokens: 7 }, { inputPricePerMTok: null, outputPricePerMTok: 1 }, undefined],
  ])('usage %j at %j costs %s', (usage, prices, want) => {
    const got = callCost(usage, prices);
    if (want === undefined) expect(got).toBeUndefined();
    else expect(got).toBeCloseTo(want, 12);
  });
});

describe('cost text', () => {
  it.each([
    [0.0123, '$0.0123'],
    [1.25, '$1.25'],
    [0.019, '$0.019'],
    [0.5, '$0.50'],
    [0.085, '$0.085'],
    [12.345, '$12.35'],
    [0, '$0.00'],
    [0.00001, '<$0.0001'],
    [0.99999, '$1.00'],
    [undefined, '—'],
    [null, '—'],
    [Number.NaN, '—'],
  ])('%s reads %s', (usd, text) => {
    expect(costText(usd)).toBe(text);
  });
});

describe('cost of a run', () => {
  const cell = (status: string, costUsd?: number) => ({ status, costUsd });
  it.each([
    [[], { known: 0, priced: 0, unknown: 0 }, ''],
    [[cell('running')], { known: 0, priced: 0, unknown: 0 }, ''],
    [[cell('completed', 0.019), cell('completed', 0.0235)], { known: 0.0425, priced: 2, unknown: 0 }, '$0.0425'],
    [
      [cell('completed', 0.019), cell('completed'), cell('failed')],
      { known: 0.019, priced: 1, unknown: 1 },
      '$0.019 + 1 unpriced',
    ],
    [[cell('completed'), cell('completed')], { known: 0, priced: 0, unknown: 2 }, '—'],
    // Judge calls of a cell count as calls of the run, beside an answer whose own price is unknown.
    [
      [
        { ...cell('completed'), judgeCostUsd: 0.017 },
        { ...cell('completed', 0.01), judgeCostUsd: 0.017 },
      ],
      { known: 0.044, priced: 3, unknown: 1 },
      '$0.044 + 1 unpriced',
    ],
    [[{ ...cell('failed'), judgeCostUsd: 0.5 }], { known: 0, priced: 0, unknown: 0 }, ''],
  ])('%j sums to %j and reads %s', (cells, sum, text) => {
    const got = runCost(cells);
    expect(got.priced).toBe(sum.priced);
    expect(got.unknown).toBe(sum.unknown);
    expect(got.known).toBeCloseTo(sum.known, 12);
    expect(runCostText(got)).toBe(text);
  });
});

describe('estimate before a run', () => {
  it.each([
    [{}, DEFAULT_REPLY_TOKENS],
    [{ max_tokens: 200 }, 200],
    [{ max_output_tokens: 300 }, 300],
    [{ max_tokens: 'lots' }, DEFAULT_REPLY_TOKENS],
    [{ max_tokens: 0 }, DEFAULT_REPLY_TOKENS],
    [[], DEFAULT_REPLY_TOKENS],
  ])('parameters %j expect replies of %s tokens', (params, tokens) => {
    expect(replyTokens(params)).toBe(tokens);
  });

  it('counts calls, prompt tokens in and the expected reply out per priced model', () => {
    // 40 and 8 characters: 10 and 2 tokens; 100 tokens out per call.
    const prompts = ['x'.repeat(40), 'y'.repeat(8)];
    const e = estimateRun(prompts, [PRICED, undefined, { inputPricePerMTok: 2, outputPricePerMTok: 4 }], {
      max_tokens: 100,
    });
    expect(e.calls).toBe(6);
    expect(e.unpriced).toBe(1);
    const want = (12 * 1000 + 200 * 2000) / 1e6 + (12 * 2 + 200 * 4) / 1e6;
    expect(e.usd).toBeCloseTo(want, 12);
    expect(estimateText(e, 100)).toBe(
      'About 6 calls, estimated $0.4128 (replies of up to 100 tokens). 1 selected model has no price and is not counted.',
    );
    expect(estimateText({ ...e, unpriced: 0 }, 100)).toBe(
      'About 6 calls, estimated $0.4128 (replies of up to 100 tokens).',
    );
  });

  it('asks only above 50 calls', () => {
    expect([needsEstimate(50), needsEstimate(51)]).toEqual([false, true]);
  });
});

describe('price and budget fields', () => {
  it.each([
    ['', { value: null }],
    ['  ', { value: null }],
    ['3', { value: 3 }],
    [' 0.15 ', { value: 0.15 }],
    ['0', { value: 0 }],
    ['-1', { error: PRICE_ERROR }],
    ['abc', { error: PRICE_ERROR }],
    ['1e400', { error: PRICE_ERROR }],
    ['Infinity', { error: PRICE_ERROR }],
  ])('price %j reads %j', (text, want) => {
    expect(parsePrice(text)).toEqual(want);
  });

  it.each([
    ['', { value: null }],
    [undefined, { value: null }],
    ['0', { value: 0 }],
    ['2.5', { value: 2.5 }],
    ['-0.5', { error: BUDGET_ERROR }],
    ['five', { error: BUDGET_ERROR }],
  ])('budget %j reads %j', (text, want) => {
    expect(parseBudget(text)).toEqual(want);
  });

  it('is reached when the known cost meets it', () => {
    expect([budgetReached(0.05, 0.05), budgetReached(0.049, 0.05), budgetReached(99, null)]).toEqual([
      true,
      false,
      false,
    ]);
    expect(budgetReachedText(0.057, 0.05)).toBe('Budget reached: $0.057 of $0.05');
  });
});

describe('cost beside a result', () => {
  it.each([
    ['412 ms · 5 → 7 tok', { status: 'completed', costUsd: 0.019 }, '412 ms · 5 → 7 tok · $0.019'],
    ['412 ms', { status: 'completed' }, '412 ms · —'],
    ['', { status: 'completed', costUsd: 1.5 }, '$1.50'],
    ['—', { status: 'failed' }, '—'],
    ['—', { status: 'running' }, '—'],
    ['—', undefined, '—'],
  ])('%j of %j reads %j', (text, job, want) => {
    expect(withCostText(text, job)).toBe(want);
  });
});
