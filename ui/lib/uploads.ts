import { isJsonObject, type Json, type JsonObject, type LocalFile } from './types';

/** Lifts nested `input` objects one level at a time; outer members win clashes. */
export function flattenInput(obj: JsonObject): JsonObject {
  let cur = obj;
  while (isJsonObject(cur.input)) {
    const { input, ...rest } = cur;
    cur = { ...(input as JsonObject), ...rest };
  }
  return cur;
}

export function bytesToBase64(bytes: Uint8Array): string {
  let bin = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) {
    bin += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  }
  return btoa(bin);
}

export function dataAddress(file: LocalFile): string {
  return `data:${file.type};base64,${bytesToBase64(file.bytes)}`;
}

const SINGLE_FIELDS: Record<string, string> = {
  image: 'image',
  startimage: 'start_image',
  endimage: 'end_image',
  referenceaudio: 'reference_audio',
  file: 'file',
};

export function encodeUploads(params: JsonObject, uploads: ReadonlyArray<[string, LocalFile]>): JsonObject {
  const copy: JsonObject = { ...params };
  let input = flattenInput(isJsonObject(copy.input) ? { ...copy.input } : {});
  for (const [field, file] of uploads) {
    let url: string;
    try {
      url = dataAddress(file);
    } catch {
      throw new Error('read failed');
    }
    const name = field.toLowerCase();
    if (name === 'images') {
      const list: Json[] = Array.isArray(input.images) ? [...input.images] : [];
      list.push(url);
      input = { ...input, images: list };
    } else if (SINGLE_FIELDS[name]) {
      input = { ...input, [SINGLE_FIELDS[name]]: url };
    }
  }
  copy.input = flattenInput(input);
  return copy;
}
