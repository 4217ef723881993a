import type { Json } from '../../lib/types';
import type { ToastMessage } from '../../core/toast';
import {
  estimateRun,
  estimateText,
  needsEstimate,
  parseBudget,
  replyTokens,
  ZERO_BUDGET,
  type ModelPrices,
} from '../../run/costs';

export interface GateInput {
  /** The budget field as typed. */
  budgetText: string | undefined;
  /** Each kept variant's filled prompt; undefined when the run will refuse to start anyway. */
  prompts: readonly string[] | undefined;
  params: Json;
  /** The selected models' prices, in selection order. */
  models: ReadonlyArray<ModelPrices | undefined>;
}

export type Gate = { refuse: ToastMessage } | { confirm: string; budget: number | null } | { go: number | null };

/** What happens when Run is pressed, before any call: a refusal, a question, or the run with its budget. */
export function gateRun(g: GateInput): Gate {
  const budget = parseBudget(g.budgetText);
  if ('error' in budget) return { refuse: { severity: 'error', summary: 'Budget', detail: budget.error } };
  if (!g.prompts) return { go: budget.value };
  if (budget.value === 0) return { refuse: { severity: 'warn', summary: 'Budget', detail: ZERO_BUDGET } };
  const e = estimateRun(g.prompts, g.models, g.params);
  if (!needsEstimate(e.calls)) return { go: budget.value };
  return { confirm: estimateText(e, replyTokens(g.params)), budget: budget.value };
}
