/** A data address taken apart: its media type, its bytes and whether they were Base64. */
export interface DataUrl {
  mime: string;
  bytes: Uint8Array;
  base64: boolean;
}

export function isDataUrl(url: string): boolean {
  return url.slice(0, 5).toLowerCase() === 'data:';
}

/** Parses "data:[type][;param…][;base64],payload"; anything else gives undefined. */
export function parseDataUrl(url: string): DataUrl | undefined {
  const m = /^data:([^,]*),(.*)$/is.exec(url);
  if (!m) return undefined;
  const params = m[1].split(';').map((p) => p.trim());
  const base64 = params.slice(1).some((p) => p.toLowerCase() === 'base64');
  const mime = (params[0] || 'text/plain').toLowerCase();
  try {
    if (base64) {
      const bin = atob(m[2].replace(/\s+/g, ''));
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return { mime, bytes, base64 };
    }
    return { mime, bytes: new TextEncoder().encode(decodeURIComponent(m[2])), base64 };
  } catch {
    return undefined;
  }
}

const EXT_OF_MIME: Record<string, string> = {
  'image/jpeg': 'jpg',
  'image/svg+xml': 'svg',
  'audio/mpeg': 'mp3',
  'video/quicktime': 'mov',
  'text/plain': 'txt',
  'application/octet-stream': 'dat',
};

/** A file name extension for a media type, or undefined when none can be told. */
export function extensionOfMime(mime: string): string | undefined {
  const known = EXT_OF_MIME[mime.toLowerCase()];
  if (known) return known;
  const sub = /^[a-z]+\/([a-z0-9]+)$/i.exec(mime)?.[1];
  return sub ? sub.toLowerCase() : undefined;
}

export type ViewerKind = 'image' | 'video' | 'audio' | 'text' | 'none';

/** How the in-app viewer shows a file of this media type. */
export function viewerKind(mime: string): ViewerKind {
  const m = mime.toLowerCase();
  if (m.startsWith('image/')) return 'image';
  if (m.startsWith('video/')) return 'video';
  if (m.startsWith('audio/')) return 'audio';
  if (m.startsWith('text/') || m === 'application/json' || m.endsWith('+json') || m.endsWith('+xml')) return 'text';
  return 'none';
}
