import { isJsonObject, type Json } from '../lib/types';
import type { TokenUsage } from './usage';

/** A saved model's prices in USD per million tokens; null when not known. */
export interface ModelPrices {
  inputPricePerMTok?: number | null;
  outputPricePerMTok?: number | null;
}

export const PRICE_ERROR = 'Price must be a number of 0 or more (USD per million tokens).';
export const BUDGET_ERROR = 'Budget must be a number of 0 or more (USD).';
/** Replies are expected this long when the parameters set no maximum. */
export const DEFAULT_REPLY_TOKENS = 1024;
/** Runs with more calls than this ask before they start. */
export const ESTIMATE_ABOVE_CALLS = 50;

const isPrice = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

/** Both prices when the model has both, else nothing. */
export function pricesOf(m: ModelPrices | undefined): { input: number; output: number } | undefined {
  if (!m || !isPrice(m.inputPricePerMTok) || !isPrice(m.outputPricePerMTok)) return undefined;
  return { input: m.inputPricePerMTok, output: m.outputPricePerMTok };
}

/** The cost of one call in USD; unknown without usage or without both prices. */
export function callCost(usage: TokenUsage | undefined, prices: ModelPrices | undefined): number | undefined {
  const p = pricesOf(prices);
  if (!usage || !p) return undefined;
  return (usage.inputTokens * p.input) / 1e6 + (usage.outputTokens * p.output) / 1e6;
}

/** "$0.0123" below a dollar (trailing zeros dropped down to cents), "$1.25" above, "—" unknown. */
export function costText(usd: number | undefined | null): string {
  if (typeof usd !== 'number' || !Number.isFinite(usd)) return '—';
  if (usd > 0 && usd < 0.00005) return '<$0.0001';
  if (usd >= 1) return `$${usd.toFixed(2)}`;
  const fixed = usd.toFixed(4).replace(/0{1,2}$/, '');
  return `$${fixed}`;
}

/** A stored cost when it is one. */
export function costOf(v: unknown): number | undefined {
  return isPrice(v) ? v : undefined;
}

export interface CostSum {
  /** USD of the answered calls whose cost is known. */
  known: number;
  /** Answered calls whose cost is known. */
  priced: number;
  /** Answered calls whose cost is not known. */
  unknown: number;
}

/** The cost of a run's answered calls so far; failed calls reported nothing and cost nothing here. */
export function runCost(results: ReadonlyArray<{ status: string; costUsd?: number; judgeCostUsd?: number }>): CostSum {
  const sum: CostSum = { known: 0, priced: 0, unknown: 0 };
  for (const r of results) {
    if (r.status !== 'completed') continue;
    // The judges of a cell's answer are calls of the run too.
    if (typeof r.judgeCostUsd === 'number') {
      sum.known += r.judgeCostUsd;
      sum.priced++;
    }
    if (typeof r.costUsd === 'number') {
      sum.known += r.costUsd;
      sum.priced++;
    } else sum.unknown++;
  }
  return sum;
}

/** "$0.085", "$0.085 + 2 unpriced", "—" when no cost is known; empty before any answer. */
export function runCostText(sum: CostSum): string {
  if (!sum.priced) return sum.unknown ? '—' : '';
  return sum.unknown ? `${costText(sum.known)} + ${sum.unknown} unpriced` : costText(sum.known);
}

/** The reply length the parameters ask for at most, else the default. */
export function replyTokens(params: Json): number {
  if (!isJsonObject(params)) return DEFAULT_REPLY_TOKENS;
  for (const name of ['max_tokens', 'max_output_tokens', 'maxOutputTokens', 'max_completion_tokens']) {
    const v = params[name];
    if (typeof v === 'number' && Number.isFinite(v) && v > 0) return Math.floor(v);
  }
  return DEFAULT_REPLY_TOKENS;
}

/** About four characters per token. */
export function promptTokens(text: string): number {
  return Math.ceil(text.length / 4);
}

export interface Estimate {
  calls: number;
  /** USD of the calls whose model has both prices. */
  usd: number;
  /** Selected models without both prices; their calls are left out of `usd`. */
  unpriced: number;
}

/** What a run is expected to cost: each variant's filled prompt in, the expected reply out, per model. */
export function estimateRun(
  prompts: readonly string[],
  models: ReadonlyArray<ModelPrices | undefined>,
  params: Json,
): Estimate {
  const out = replyTokens(params);
  const tokensIn = prompts.reduce((n, p) => n + promptTokens(p), 0);
  let usd = 0;
  let unpriced = 0;
  for (const m of models) {
    const p = pricesOf(m);
    if (!p) {
      unpriced++;
      continue;
    }
    usd += (tokensIn * p.input) / 1e6 + (prompts.length * out * p.output) / 1e6;
  }
  return { calls: prompts.length * models.length, usd, unpriced };
}

export function estimateText(e: Estimate, replyLength: number): string {
  const head = `About ${e.calls} calls, estimated ${costText(e.usd)} (replies of up to ${replyLength} tokens).`;
  if (!e.unpriced) return head;
  const which = e.unpriced === 1 ? '1 selected model has' : `${e.unpriced} selected models have`;
  return `${head} ${which} no price and ${e.unpriced === 1 ? 'is' : 'are'} not counted.`;
}

/** Whether the run asks before it starts. */
export function needsEstimate(calls: number): boolean {
  return calls > ESTIMATE_ABOVE_CALLS;
}

/** A price field: empty is unknown (null); otherwise a finite number of 0 or more. */
export function parsePrice(text: string): { value: number | null } | { error: string } {
  const t = text.trim();
  if (!t) return { value: null };
  const v = Number(t);
  return isPrice(v) ? { value: v } : { error: PRICE_ERROR };
}

/** The budget field: empty is no budget (null); otherwise a finite number of 0 or more. */
export function parseBudget(text: string | undefined): { value: number | null } | { error: string } {
  const t = (text ?? '').trim();
  if (!t) return { value: null };
  const v = Number(t);
  return isPrice(v) ? { value: v } : { error: BUDGET_ERROR };
}

/** A price as the field shows it. */
export function priceField(v: number | null | undefined): string {
  return isPrice(v) ? String(v) : '';
}

export function budgetReached(spent: number, budget: number | null | undefined): boolean {
  return typeof budget === 'number' && spent >= budget;
}

export function budgetReachedText(spent: number, budget: number): string {
  return `Budget reached: ${costText(spent)} of ${costText(budget)}`;
}

export const ZERO_BUDGET = 'The budget is $0, so nothing was run.';

/** A result's facts with its cost after them; only answered results have one ("—" when unknown). */
export function withCostText(text: string, job: { status: string; costUsd?: number } | undefined): string {
  if (job?.status !== 'completed') return text;
  const cost = costText(job.costUsd);
  return text ? `${text} · ${cost}` : cost;
}
