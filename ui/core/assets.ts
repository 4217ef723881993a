import { extensionOfMime, isDataUrl, parseDataUrl } from '../lib/dataUrl';
import { isWebAddress } from '../lib/links';
import { invoke } from './bridge';
import { saveBytesAsDownload, type SavedDownload } from './saveFile';
import { isMediaFamily } from '../lib/kinds';
import { isJsonObject, type AssetType, type Json, type OutputAsset, type ProviderFamily } from '../lib/types';

/** Host markers of fal.ai's media delivery; the build settings may replace them. */
export const DEFAULT_FAL_MARKERS: readonly string[] = ['fal.media', 'fal.run'];

const ext = (list: string) => new RegExp(`\\.(?:${list})(?:\\?|$)`);
const IMAGE_EXT = ext('png|jpg|jpeg|webp|gif|bmp|svg');
const VIDEO_EXT = ext('mp4|webm|mov|mkv');
const AUDIO_EXT = ext('mp3|wav|ogg|aac|m4a|flac');

export function mediaKind(url: string, markers: readonly string[] = DEFAULT_FAL_MARKERS): AssetType {
  const u = url.toLowerCase();
  if (u.startsWith('data:image/') || IMAGE_EXT.test(u)) return 'image';
  if (u.startsWith('data:video/') || VIDEO_EXT.test(u)) return 'video';
  if (u.startsWith('data:audio/') || AUDIO_EXT.test(u)) return 'audio';
  if (markers.some((m) => m && u.includes(m.toLowerCase()))) return 'image';
  return 'file';
}

export function isAssetUrl(v: unknown): v is string {
  return typeof v === 'string' && (isWebAddress(v) || /^data:(?:image|video|audio)\//i.test(v));
}

const ADDRESS_MEMBERS = ['url', 'uri', 'href', 'image_url', 'video_url', 'audio_url', 'file_url', 'download_url'];
const SKIPPED_MEMBERS = new Set(['response_url', 'status_url', 'cancel_url']);

const RESULT_MEMBERS: Array<[string, AssetType]> = [
  ['images', 'image'],
  ['image', 'image'],
  ['image_urls', 'image'],
  ['videos', 'video'],
  ['video', 'video'],
  ['audios', 'audio'],
  ['audio', 'audio'],
  ['files', 'file'],
  ['file', 'file'],
  ['outputs', 'file'],
  ['result', 'file'],
  ['generated', 'file'],
  ['artifacts', 'file'],
  ['data', 'file'],
];

class AssetList {
  readonly items: OutputAsset[] = [];
  private readonly seen = new Set<string>();
  constructor(readonly markers: readonly string[]) {}
  add(type: AssetType, url: string) {
    if (this.seen.has(url)) return;
    this.seen.add(url);
    this.items.push({ type, url });
  }
  kindOr(type: AssetType, url: string): AssetType {
    return type === 'file' ? mediaKind(url, this.markers) : type;
  }
}

function addElement(list: AssetList, el: Json, kind: AssetType) {
  if (isAssetUrl(el)) {
    list.add(list.kindOr(kind, el), el);
    return;
  }
  if (!isJsonObject(el)) return;
  const member = ADDRESS_MEMBERS.find((m) => m in el);
  if (member === undefined) return;
  const url = el[member];
  if (!isAssetUrl(url)) return;
  const mime = typeof el.mime_type === 'string' ? el.mime_type : '';
  if (mime.startsWith('video/')) list.add('video', url);
  else if (mime.startsWith('audio/')) list.add('audio', url);
  else list.add(list.kindOr(kind, url), url);
}

function walk(list: AssetList, v: Json, depth: number) {
  if (depth > 14) return;
  if (isAssetUrl(v)) {
    list.add(mediaKind(v, list.markers), v);
  } else if (Array.isArray(v)) {
    for (const el of v) walk(list, el, depth + 1);
  } else if (isJsonObject(v)) {
    for (const m of ADDRESS_MEMBERS) {
      const u = v[m];
      if (isAssetUrl(u)) list.add(mediaKind(u, list.markers), u);
    }
    for (const [name, child] of Object.entries(v)) {
      if (name === 'logs' || name === 'metrics' || SKIPPED_MEMBERS.has(name.toLowerCase())) continue;
      walk(list, child, depth + 1);
    }
  }
}

export function assetsFromRaw(raw: string, markers: readonly string[] = DEFAULT_FAL_MARKERS): OutputAsset[] {
  let parsed: Json;
  try {
    parsed = JSON.parse(raw) as Json;
  } catch {
    return [];
  }
  const list = new AssetList(markers);
  let inner: Json = parsed;
  while (isJsonObject(inner) && 'data' in inner) inner = inner.data;
  if (isJsonObject(inner)) {
    const res: Json = 'output' in inner ? inner.output : 'result' in inner ? inner.result : inner;
    if (isJsonObject(res)) {
      for (const [name, kind] of RESULT_MEMBERS) {
        if (!(name in res)) continue;
        const member = res[name];
        if (Array.isArray(member)) for (const el of member) addElement(list, el, kind);
        else addElement(list, member, kind);
      }
    }
    walk(list, parsed, 0);
  } else {
    walk(list, inner, 0);
  }
  return list.items;
}

const TEXT_RUN = /https?:\/\/[^\s"'<>[\]()]+/gi;
const TEXT_MEDIA_EXT = ext('png|jpg|jpeg|webp|gif|mp4|webm|mov|mp3|wav|ogg|m4a');

export function assetsFromText(text: string, markers: readonly string[] = DEFAULT_FAL_MARKERS): OutputAsset[] {
  const list = new AssetList(markers);
  for (const match of text.matchAll(TEXT_RUN)) {
    const run = match[0].replace(/[),.;]+$/, '');
    const lower = run.toLowerCase();
    const marker = markers[0];
    if (TEXT_MEDIA_EXT.test(lower) || (marker && lower.includes(marker.toLowerCase()))) {
      list.add(mediaKind(run, markers), run);
    }
  }
  return list.items;
}

export function outputAssets(
  family: ProviderFamily | undefined,
  text: string,
  raw: string | undefined,
  markers: readonly string[] = DEFAULT_FAL_MARKERS,
): OutputAsset[] {
  if (isMediaFamily(family) && raw && raw.trim()) {
    const found = assetsFromRaw(raw, markers);
    if (found.length) return found;
  }
  return assetsFromText(text ?? '', markers);
}

// The header is kept ("data:image/png;base64,"), the payload is what goes.
const INLINE_PAYLOAD = /(data:[\w.+-]+\/[\w.+-]+(?:;[\w.+-]+=[\w.+-]*)*;base64,)[A-Za-z0-9+/_-]+=*/gi;

/**
 * A reply text with the payload of every inline (Base64 data) address replaced by "…". Stored
 * results keep their media as files, so the text need not carry the bytes a second time.
 */
export function withoutInlineMedia(text: string): string {
  return /data:/i.test(text) ? text.replace(INLINE_PAYLOAD, '$1…') : text;
}

const FALLBACK_EXT: Record<AssetType, string> = { image: 'png', video: 'mp4', audio: 'mp3', file: 'dat' };

export function assetFileName(asset: OutputAsset, index: number): string {
  const data = isDataUrl(asset.url) ? parseDataUrl(asset.url) : undefined;
  if (data) return `output-${index + 1}.${extensionOfMime(data.mime) ?? FALLBACK_EXT[asset.type]}`;
  try {
    const segments = new URL(asset.url).pathname.split('/').filter((s) => s !== '');
    const last = segments[segments.length - 1];
    if (last && last.includes('.')) return last;
  } catch {
    // falls through to the generated name
  }
  return `output-${index + 1}.${FALLBACK_EXT[asset.type]}`;
}

/**
 * Saves an asset under its file name. A data address is decoded and saved as bytes through the
 * page's download path; a web address is fetched by the native side into the downloads folder (a
 * link with a download name is ignored for another origin's address). Answers where the file went
 * when that is known.
 */
export async function downloadAsset(asset: OutputAsset, index: number): Promise<SavedDownload> {
  const name = assetFileName(asset, index);
  if (isDataUrl(asset.url)) {
    const data = parseDataUrl(asset.url);
    if (!data) throw new Error('The file address cannot be read.');
    return saveBytesAsDownload(name, data.bytes, data.mime);
  }
  if (isWebAddress(asset.url)) {
    await invoke('download_url_to_downloads', { url: asset.url, relativePath: name });
    return { path: await invoke('resolve_downloads_path', { relativePath: name }).catch(() => undefined) };
  }
  const a = document.createElement('a');
  a.href = asset.url;
  a.download = name;
  a.target = '_blank';
  a.rel = 'noreferrer noopener';
  document.body.appendChild(a);
  a.click();
  a.remove();
  return {};
}
