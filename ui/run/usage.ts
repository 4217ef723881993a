import type { RunJob } from './runJob';

/** Tokens a provider reported for one call. */
export interface TokenUsage {
  inputTokens: number;
  outputTokens: number;
}

function isCount(v: unknown): v is number {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0;
}

/** The usage member of a reply, when it has both counts. */
export function usageOf(v: unknown): TokenUsage | undefined {
  if (typeof v !== 'object' || v === null) return undefined;
  const { inputTokens, outputTokens } = v as Record<string, unknown>;
  return isCount(inputTokens) && isCount(outputTokens) ? { inputTokens, outputTokens } : undefined;
}

/** The two counts added up; an absent side counts as none. */
export function addUsage(a: TokenUsage | undefined, b: TokenUsage | undefined): TokenUsage | undefined {
  if (!a || !b) return a ?? b;
  return { inputTokens: a.inputTokens + b.inputTokens, outputTokens: a.outputTokens + b.outputTokens };
}

/** "35 → 128 tok", or nothing without usage. */
export function tokenText(usage: TokenUsage | undefined): string {
  return usage ? `${usage.inputTokens} → ${usage.outputTokens} tok` : '';
}

/** A latency text with the tokens beside it: "412 ms · 35 → 128 tok". */
export function withTokens(latency: string, usage: TokenUsage | undefined): string {
  const tokens = tokenText(usage);
  if (!tokens) return latency;
  return latency ? `${latency} · ${tokens}` : tokens;
}

/** "412 ms · 35 → 128 tok"; empty when there is neither. */
export function latencyTokens(latencyMs: number | undefined, usage: TokenUsage | undefined): string {
  return withTokens(typeof latencyMs === 'number' ? `${latencyMs} ms` : '', usage);
}

/** Token totals per model key over the results that reported usage, in first-seen order. */
export function usageByModel(results: readonly RunJob[]): Map<string, TokenUsage & { calls: number }> {
  const out = new Map<string, TokenUsage & { calls: number }>();
  for (const r of results) {
    if (!r.usage) continue;
    const sum = out.get(r.key) ?? { inputTokens: 0, outputTokens: 0, calls: 0 };
    sum.inputTokens += r.usage.inputTokens;
    sum.outputTokens += r.usage.outputTokens;
    sum.calls += 1;
    out.set(r.key, sum);
  }
  return out;
}

/** A signed difference, "+120" / "−35" / "±0". */
export function signed(n: number): string {
  if (n === 0) return '±0';
  return n > 0 ? `+${n}` : `−${-n}`;
}
