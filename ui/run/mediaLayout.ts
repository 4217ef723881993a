import { parseDataUrl } from '../lib/dataUrl';
import type { AssetType } from '../lib/types';

/** Runs of anything outside [A-Za-z0-9._-] become one "_"; the result names one folder. */
export function sanitizeSegment(text: string, max: number): string {
  let out = text.replace(/[^A-Za-z0-9._-]+/g, '_');
  if (out.startsWith('_')) out = out.slice(1);
  if (out.endsWith('_')) out = out.slice(0, -1);
  out = out.slice(0, max);
  return out === '' ? 'model' : out;
}

const KIND_EXT: Record<AssetType, string> = { image: 'png', video: 'mp4', audio: 'mp3', file: 'dat' };

/** The lower-cased letters and digits after the file name's last dot, else the kind's default. */
export function assetExtension(fileName: string, type: AssetType): string {
  const dot = fileName.lastIndexOf('.');
  if (dot >= 0) {
    const ext = fileName
      .slice(dot + 1)
      .toLowerCase()
      .replace(/[^a-z0-9]/g, '');
    if (ext) return ext;
  }
  return KIND_EXT[type] ?? 'dat';
}

export function scenarioFolder(scenarioId: string): string {
  return `scenarios/${sanitizeSegment(scenarioId, 48)}/`;
}

/** Where asset `index` of the result for `key` lies below the downloads folder. */
export function assetRelativePath(
  scenarioId: string,
  key: string,
  index: number,
  fileName: string,
  type: AssetType,
): string {
  return assetPathIn(scenarioFolder(scenarioId), key, index, fileName, type);
}

/** The same layout below any folder (ending in "/") of the downloads folder. */
export function assetPathIn(folder: string, key: string, index: number, fileName: string, type: AssetType): string {
  return `${folder}${sanitizeSegment(key, 56)}/asset_${index}.${assetExtension(fileName, type)}`;
}

export const INVALID_DATA_URL = 'Invalid data URL (expected base64)';

/** The bytes of a Base64 data address; a scenario keeps no other kind. */
export function decodeBase64DataUrl(url: string): Uint8Array {
  const data = parseDataUrl(url);
  if (!data?.base64) throw new Error(INVALID_DATA_URL);
  return data.bytes;
}
