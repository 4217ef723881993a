import type { OutputAsset } from '../../lib/types';
import type { EvalOutcome } from './evaluators';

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
  error?: string;
  rating?: { score?: number; label?: string; notes?: string };
}

export type UploadFiles = Record<string, import('../../lib/types').LocalFile | import('../../lib/types').LocalFile[]>;

/** One result cell: a prompt variant crossed with a model key. */
export function cellKey(variantId: string | undefined, modelKey: string): string {
  return `${variantId ?? ''}\u0000${modelKey}`;
}

export function filesOf(entry: UploadFiles[string] | undefined) {
  if (!entry) return [];
  return Array.isArray(entry) ? entry : [entry];
}
