// What the page knows of local files by their names: the open dialog's filters and media types.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

const FILTERS: Array<[string, DialogFilter]> = [
  ['image', { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg'] }],
  ['audio', { name: 'Audio', extensions: ['mp3', 'wav', 'm4a', 'aac', 'flac', 'ogg', 'mpeg'] }],
  ['video', { name: 'Video', extensions: ['mp4', 'webm', 'mov', 'mkv'] }],
];

export function dialogFilterFor(accept: string): DialogFilter | undefined {
  const a = accept.trim().toLowerCase();
  for (const [type, filter] of FILTERS) {
    if (a === type + '/*' || a.startsWith(type + '/')) return filter;
  }
  return undefined;
}

const MEDIA_TYPES: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  gif: 'image/gif',
  webp: 'image/webp',
  mp3: 'audio/mpeg',
  mpeg: 'audio/mpeg',
  wav: 'audio/wav',
  mp4: 'video/mp4',
  m4v: 'video/mp4',
  webm: 'video/webm',
};

export function mediaTypeOfPath(path: string): string {
  const name = fileNameOfPath(path);
  const dot = name.lastIndexOf('.');
  if (dot < 0) return 'application/octet-stream';
  return MEDIA_TYPES[name.slice(dot + 1).toLowerCase()] ?? 'application/octet-stream';
}

export function fileNameOfPath(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1];
}
