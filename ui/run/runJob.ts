import type { OutputAsset } from '../lib/types';
import type { EvalOutcome } from './evaluators';
import type { TokenUsage } from './usage';
import { withoutWait, type CellWait } from './waits';

export type RunStatus = 'running' | 'completed' | 'failed';

export interface RunJob {
  key: string;
  providerId: string;
  modelId: string;
  variantId?: string;
  status: RunStatus;
  outputText?: string;
  outputAssets?: OutputAsset[];
  eval?: EvalOutcome;
  latencyMs?: number;
  /** Tokens the provider reported; absent when its reply had none. */
  usage?: TokenUsage;
  /** USD, from the usage and the model's prices when the answer arrived; absent when unknown. */
  costUsd?: number;
  error?: string;
  /** The call waits before its next attempt (rate limited or provider unavailable). */
  wait?: CellWait;
  rating?: { score?: number; label?: string; notes?: string };
  /** The test-case row the call ran with; absent when the run took the Values form. */
  rowId?: string;
  /** The row's place in the table when the run started, from 0. */
  rowIndex?: number;
  /** The row's values as the call used them. */
  rowValues?: Record<string, string>;
  /** Which of the cell's repeated samples this is, from 0; absent when the run had no repeats. */
  sample?: number;
  /** Tokens the judges of the cell's judged rules used, all together. */
  judgeUsage?: TokenUsage;
  /** USD of those judge calls, where their prices are known. */
  judgeCostUsd?: number;
  /** Milliseconds from sending the request to the first streamed text. */
  firstTokenMs?: number;
  /** Text streamed so far while the call runs; kept when Stop or a broken stream ends it. */
  partialText?: string;
}

export type UploadFiles = Record<string, import('../lib/types').LocalFile | import('../lib/types').LocalFile[]>;

/**
 * One result cell: a prompt variant crossed with a model key, and with a test-case row and a
 * sample when the run had them (a run over the Values form keeps the two-part key).
 */
export function cellKey(variantId: string | undefined, modelKey: string, rowId?: string, sample?: number): string {
  const base = `${variantId ?? ''}\u0000${modelKey}`;
  const row = rowId === undefined ? '' : `\u0000${rowId}`;
  return sample ? `${base}${row}\u0000#${sample}` : base + row;
}

export function jobCell(j: Pick<RunJob, 'variantId' | 'key' | 'rowId' | 'sample'>): string {
  return cellKey(j.variantId, j.key, j.rowId, j.sample);
}

/** Ends every cell still waiting for its answer as failed with the given message. */
export function failUnanswered(list: readonly RunJob[], error: string): RunJob[] {
  return list.map((j) => (j.status === 'running' ? { ...withoutWait(j), status: 'failed', error } : j));
}

/** An id for one call that can be cancelled; random enough to never meet another in one session. */
export function newTaskId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return Array.from({ length: 4 }, () =>
    Math.floor(Math.random() * 0x100000000)
      .toString(16)
      .padStart(8, '0'),
  ).join('-');
}

export function filesOf(entry: UploadFiles[string] | undefined) {
  if (!entry) return [];
  return Array.isArray(entry) ? entry : [entry];
}
