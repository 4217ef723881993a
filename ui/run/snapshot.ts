import { assetFileName, withoutInlineMedia } from '../core/assets';
import { isDataUrl } from '../lib/dataUrl';
import { isWebAddress } from '../lib/links';
import { isJsonObject, type AssetType, type OutputAsset } from '../lib/types';
import type { EvalOutcome } from './evaluators';
import type { RunJob } from './runJob';
import { usageOf, type TokenUsage } from './usage';
import { costOf } from './costs';
import { assetPathIn, decodeBase64DataUrl, scenarioFolder } from './mediaLayout';

/** A generated media file kept with a scenario, below the downloads folder. */
export interface SavedAsset {
  type: AssetType;
  relativePath: string;
  fileName: string;
  sourceUrl?: string;
}

interface RunHead {
  /** Kept so that a restored run finds its matrix cell again. */
  variantId?: string;
  modelKey: string;
  providerId: string;
  modelId: string;
  displayLabel: string;
  /** The test-case row the call ran with, and its place and values; absent on a Values run. */
  rowId?: string;
  rowIndex?: number;
  rowValues?: Record<string, string>;
  /** The repeated sample, from 0; absent when the run had no repeats. */
  sample?: number;
}

/** Tokens, cost and verdicts; snapshots saved before they were kept lack them. */
interface RunMeasures {
  usage?: TokenUsage;
  /** USD at the prices when the answer arrived. */
  costUsd?: number;
  eval?: EvalOutcome;
}

export type SnapshotRun =
  | (RunHead & RunMeasures & { status: 'completed'; outputText: string; latencyMs?: number; assets: SavedAsset[] })
  | (RunHead & { status: 'failed'; error: string; assets: [] });

export interface LastRunSnapshot {
  savedAt: string;
  runs: SnapshotRun[];
}

/** The native side writes each file whole, so a rejected call leaves no file behind. */
export interface MediaIo {
  download(url: string, relativePath: string): Promise<unknown>;
  write(relativePath: string, bytes: Uint8Array): Promise<unknown>;
  /** The bytes behind the local-file address of a restored asset. */
  read(url: string): Promise<Uint8Array>;
}

/** Restored assets by their local-file address, with the entry they were restored from. */
export type KeptAssets = ReadonlyMap<string, SavedAsset>;

const ASSET_TYPES: readonly AssetType[] = ['image', 'video', 'audio', 'file'];

/**
 * Copies every asset of the finished results below the scenario's folder, one file at a
 * time, and describes them. Results still running are left out; an asset whose copy fails
 * is left out silently. Restored assets (local-file addresses) keep their saved entry when
 * the file already lies in this scenario's folder, and are copied over otherwise, so saving
 * a loaded scenario again keeps its media.
 */
export async function saveRunMedia(
  results: readonly RunJob[],
  scenarioId: string,
  label: (key: string) => string,
  io: MediaIo,
  kept: KeptAssets,
  now: Date,
  /** Where the files go below the downloads folder; the scenario's folder unless given. */
  folder: string = scenarioFolder(scenarioId),
  /** Paths earlier copies (of the same run) took; new files get other names. */
  taken: ReadonlySet<string> = new Set(),
): Promise<LastRunSnapshot | undefined> {
  const used = new Set<string>(taken);
  for (const r of results) {
    for (const a of r.outputAssets ?? []) {
      const entry = kept.get(a.url);
      if (entry && entry.relativePath.startsWith(folder)) used.add(entry.relativePath);
    }
  }
  // Results of several variants share a model key; positions continue across them so that
  // one variant's file never overwrites another's.
  const next = new Map<string, number>();
  const freePath = (key: string, fileName: string, type: AssetType) => {
    let i = next.get(key) ?? 0;
    let path = assetPathIn(folder, key, i, fileName, type);
    while (used.has(path)) path = assetPathIn(folder, key, ++i, fileName, type);
    next.set(key, i + 1);
    used.add(path);
    return path;
  };

  const runs: SnapshotRun[] = [];
  for (const r of results) {
    const head: RunHead = { modelKey: r.key, providerId: r.providerId, modelId: r.modelId, displayLabel: label(r.key) };
    if (r.variantId) head.variantId = r.variantId;
    Object.assign(head, rowPartOf(r));
    if (r.status === 'failed') {
      runs.push({ ...head, status: 'failed', error: r.error ?? '', assets: [] });
      continue;
    }
    if (r.status !== 'completed') continue;
    const assets: SavedAsset[] = [];
    const list = r.outputAssets ?? [];
    for (let i = 0; i < list.length; i++) {
      const saved = await saveAsset(list[i], i, r.key, folder, kept, io, freePath);
      if (saved) assets.push(saved);
    }
    const measures: RunMeasures = {};
    if (r.usage) measures.usage = r.usage;
    if (typeof r.costUsd === 'number') measures.costUsd = r.costUsd;
    if (r.eval) measures.eval = r.eval;
    // The media are files now; the text keeps no second copy of their bytes.
    const outputText = withoutInlineMedia(r.outputText ?? '');
    runs.push({ ...head, ...measures, status: 'completed', outputText, latencyMs: r.latencyMs, assets });
  }
  return runs.length ? { savedAt: now.toISOString(), runs } : undefined;
}

async function saveAsset(
  asset: OutputAsset,
  index: number,
  key: string,
  folder: string,
  kept: KeptAssets,
  io: MediaIo,
  freePath: (key: string, fileName: string, type: AssetType) => string,
): Promise<SavedAsset | undefined> {
  const entry = kept.get(asset.url);
  if (entry && entry.relativePath.startsWith(folder)) return entry;
  const fileName = entry?.fileName ?? assetFileName(asset, index);
  try {
    if (isWebAddress(asset.url)) {
      const relativePath = freePath(key, fileName, asset.type);
      await io.download(asset.url, relativePath);
      return { type: asset.type, relativePath, fileName, sourceUrl: asset.url };
    }
    if (isDataUrl(asset.url)) {
      const bytes = decodeBase64DataUrl(asset.url);
      const relativePath = freePath(key, fileName, asset.type);
      await io.write(relativePath, bytes);
      return { type: asset.type, relativePath, fileName };
    }
    if (entry) {
      // Restored from another scenario (the loaded one was deleted): copy it into this one.
      const bytes = await io.read(asset.url);
      const relativePath = freePath(key, fileName, asset.type);
      await io.write(relativePath, bytes);
      return { ...entry, relativePath };
    }
  } catch {
    // Left out of the snapshot; the scenario is still saved.
  }
  return undefined;
}

/** The row and sample members of a result, only those it has. */
type RowPart = Pick<RunJob, 'rowId' | 'rowIndex' | 'rowValues' | 'sample'>;

export function rowPartOf(r: RowPart): RowPart {
  const out: RowPart = {};
  if (r.rowId !== undefined) out.rowId = r.rowId;
  if (r.rowIndex !== undefined) out.rowIndex = r.rowIndex;
  if (r.rowValues !== undefined) out.rowValues = r.rowValues;
  if (r.sample !== undefined) out.sample = r.sample;
  return out;
}

const isPlace = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

/** The row and sample members of a stored result, when they are well formed. */
export function storedRowPart(v: {
  rowId?: unknown;
  rowIndex?: unknown;
  rowValues?: unknown;
  sample?: unknown;
}): RowPart {
  const out: RowPart = {};
  // History takes row ids of 1 to 64 characters; values without their row mean nothing.
  if (typeof v.rowId === 'string' && v.rowId) {
    out.rowId = v.rowId;
    if (isPlace(v.rowIndex)) out.rowIndex = v.rowIndex;
    if (isJsonObject(v.rowValues)) {
      const values: Record<string, string> = {};
      for (const [k, x] of Object.entries(v.rowValues)) if (typeof x === 'string') values[k] = x;
      out.rowValues = values;
    }
  }
  if (isPlace(v.sample)) out.sample = v.sample;
  return out;
}

export function hasSnapshotRuns(snapshot: unknown): snapshot is { runs: unknown[] } {
  return isJsonObject(snapshot) && Array.isArray(snapshot.runs) && snapshot.runs.length > 0;
}

function savedAssetOf(v: unknown): SavedAsset | undefined {
  if (!isJsonObject(v) || typeof v.relativePath !== 'string') return undefined;
  const type = ASSET_TYPES.find((t) => t === v.type) ?? 'file';
  const out: SavedAsset = {
    type,
    relativePath: v.relativePath,
    fileName: typeof v.fileName === 'string' ? v.fileName : '',
  };
  if (typeof v.sourceUrl === 'string') out.sourceUrl = v.sourceUrl;
  return out;
}

/** A stored evaluation when it is well formed; rules that are not are dropped. */
export function evalOf(v: unknown): EvalOutcome | undefined {
  if (!isJsonObject(v) || typeof v.passed !== 'boolean' || !Array.isArray(v.results)) return undefined;
  const results = v.results
    .filter(isJsonObject)
    .filter((r) => typeof r.name === 'string' && typeof r.passed === 'boolean')
    .map((r) => ({
      name: r.name as string,
      passed: r.passed as boolean,
      message: typeof r.message === 'string' ? r.message : '',
    }));
  return { passed: v.passed, results };
}

/**
 * Turns a saved snapshot back into results. `resolve` gives the address the webview can load
 * for a file below the downloads folder and rejects when the file is missing; such assets are
 * left out.
 */
export async function restoreSnapshot(
  snapshot: { runs: unknown[] },
  resolve: (relativePath: string) => Promise<string>,
): Promise<{ results: RunJob[]; kept: Map<string, SavedAsset> }> {
  const kept = new Map<string, SavedAsset>();
  const results = await Promise.all(
    snapshot.runs.filter(isJsonObject).map(async (run): Promise<RunJob> => {
      const key = typeof run.modelKey === 'string' ? run.modelKey : '';
      const head: Pick<
        RunJob,
        'key' | 'providerId' | 'modelId' | 'variantId' | 'rowId' | 'rowIndex' | 'rowValues' | 'sample'
      > = {
        key,
        providerId: typeof run.providerId === 'string' ? run.providerId : '',
        modelId: typeof run.modelId === 'string' ? run.modelId : '',
        ...storedRowPart(run),
      };
      if (typeof run.variantId === 'string') head.variantId = run.variantId;
      if (run.status === 'failed') {
        return { ...head, status: 'failed', error: typeof run.error === 'string' ? run.error : '' };
      }
      const saved = (Array.isArray(run.assets) ? run.assets : []).map(savedAssetOf);
      const found = await Promise.all(
        saved.map(async (s) => {
          if (!s) return undefined;
          try {
            const url = await resolve(s.relativePath);
            kept.set(url, s);
            return { type: s.type, url } satisfies OutputAsset;
          } catch {
            return undefined;
          }
        }),
      );
      const assets = found.filter((a): a is OutputAsset => !!a);
      const job: RunJob = {
        ...head,
        status: 'completed',
        outputText: typeof run.outputText === 'string' ? run.outputText : '',
        latencyMs: typeof run.latencyMs === 'number' ? run.latencyMs : undefined,
      };
      if (assets.length) job.outputAssets = assets;
      const usage = usageOf(run.usage);
      if (usage) job.usage = usage;
      const cost = costOf(run.costUsd);
      if (cost !== undefined) job.costUsd = cost;
      const verdict = evalOf(run.eval);
      if (verdict) job.eval = verdict;
      return job;
    }),
  );
  return { results, kept };
}
