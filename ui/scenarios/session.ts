import { isWebAddress } from '../lib/links';
import { isJsonObject, type AssetType, type OutputAsset } from '../lib/types';
import { failUnanswered, type RunJob } from '../run/runJob';
import { STOPPED } from '../run/runText';
import { usageOf } from '../run/usage';
import { costOf } from '../run/costs';
import type { ScenarioForm } from './scenarioList';
import { evalOf, storedRowPart, type KeptAssets, type SavedAsset } from '../run/snapshot';

/** The loaded scenario as the recent session keeps it, so the next save updates it. */
export interface SessionScenario {
  id: string;
  form: ScenarioForm;
}

/**
 * A medium of a result in the recent session: a web address as it came, or a file below the
 * downloads folder by its path. Media given as data addresses are left out: stored JSON never
 * carries their bytes.
 */
export type SessionAsset = { type: AssetType; url: string } | ({ type: AssetType } & Omit<SavedAsset, 'type'>);

/** A result in the recent session; a call still out is kept as stopped. */
export type SessionResult = Omit<RunJob, 'outputAssets' | 'status'> & {
  status: 'completed' | 'failed';
  assets: SessionAsset[];
};

const ASSET_TYPES: readonly AssetType[] = ['image', 'video', 'audio', 'file'];

export function sessionScenario(id: string | null, form: ScenarioForm): SessionScenario | null {
  return id ? { id, form } : null;
}

export function sessionScenarioOf(v: unknown): SessionScenario | null {
  if (!isJsonObject(v) || typeof v.id !== 'string' || !v.id.trim() || !isJsonObject(v.form)) return null;
  const text = (x: unknown) => (typeof x === 'string' ? x : '');
  return {
    id: v.id,
    form: { name: text(v.form.name), description: text(v.form.description), tags: text(v.form.tags) },
  };
}

function sessionAsset(a: OutputAsset, kept: KeptAssets): SessionAsset | undefined {
  const entry = kept.get(a.url);
  if (entry) return { ...entry, type: a.type };
  return isWebAddress(a.url) ? { type: a.type, url: a.url } : undefined;
}

/** The results as the recent session stores them. */
export function sessionResults(results: readonly RunJob[], kept: KeptAssets): SessionResult[] {
  return failUnanswered(results, STOPPED).map(({ outputAssets, status, ...rest }) => ({
    ...rest,
    status: status === 'completed' ? 'completed' : 'failed',
    assets: (outputAssets ?? []).flatMap((a) => sessionAsset(a, kept) ?? []),
  }));
}

const text = (v: unknown) => (typeof v === 'string' ? v : undefined);

/**
 * Turns stored session results back into results. `resolve` gives the address the webview can
 * load for a file below the downloads folder and rejects when it is missing; such media are
 * left out. Restored files are returned with their entries, so a scenario save keeps them.
 */
export async function restoreSessionResults(
  list: unknown,
  resolve: (relativePath: string) => Promise<string>,
): Promise<{ results: RunJob[]; kept: Map<string, SavedAsset> }> {
  const kept = new Map<string, SavedAsset>();
  const entries = (Array.isArray(list) ? list : []).filter(
    (r) => isJsonObject(r) && typeof r.key === 'string' && (r.status === 'completed' || r.status === 'failed'),
  );
  const results = await Promise.all(
    entries.filter(isJsonObject).map(async (r): Promise<RunJob> => {
      const key = r.key as string;
      const job: RunJob = {
        key,
        providerId: text(r.providerId) ?? '',
        modelId: text(r.modelId) ?? '',
        status: r.status as 'completed' | 'failed',
      };
      if (text(r.variantId) !== undefined) job.variantId = text(r.variantId);
      if (text(r.outputText) !== undefined) job.outputText = text(r.outputText);
      if (text(r.error) !== undefined) job.error = text(r.error);
      if (typeof r.latencyMs === 'number') job.latencyMs = r.latencyMs;
      const usage = usageOf(r.usage);
      if (usage) job.usage = usage;
      const cost = costOf(r.costUsd);
      if (cost !== undefined) job.costUsd = cost;
      const verdict = evalOf(r.eval);
      if (verdict) job.eval = verdict;
      Object.assign(job, storedRowPart(r));
      const judgeUsage = usageOf(r.judgeUsage);
      if (judgeUsage) job.judgeUsage = judgeUsage;
      const judgeCost = costOf(r.judgeCostUsd);
      if (judgeCost !== undefined) job.judgeCostUsd = judgeCost;
      const assets = await Promise.all(
        (Array.isArray(r.assets) ? r.assets : []).map(async (a): Promise<OutputAsset | undefined> => {
          if (!isJsonObject(a)) return undefined;
          const type = ASSET_TYPES.find((t) => t === a.type) ?? 'file';
          if (typeof a.url === 'string' && isWebAddress(a.url)) return { type, url: a.url };
          if (typeof a.relativePath !== 'string') return undefined;
          try {
            const url = await resolve(a.relativePath);
            const entry: SavedAsset = { type, relativePath: a.relativePath, fileName: text(a.fileName) ?? '' };
            if (typeof a.sourceUrl === 'string') entry.sourceUrl = a.sourceUrl;
            kept.set(url, entry);
            return { type, url };
          } catch {
            return undefined;
          }
        }),
      );
      const found = assets.filter((a): a is OutputAsset => !!a);
      if (found.length) job.outputAssets = found;
      return job;
    }),
  );
  return { results, kept };
}
