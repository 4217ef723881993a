import { isDesktopShell, listen } from './bridge';
import { isJsonObject } from '../lib/types';

/** Where a download ended up, when the shell could tell. */
export interface SavedDownload {
  path?: string;
}

export const DOWNLOAD_FINISHED = 'app:download-finished';
export const DOWNLOAD_FAILED = 'app:download-failed';

// The desktop shell reports every download it saved; the page stops waiting after this.
const SHELL_ANSWER_MS = 60_000;

export const savedToDetail = (path: string) => `Saved to ${path}`;

function waitForShell(fileName: string): { done: Promise<SavedDownload>; cancel: () => void } {
  const offs: Array<Promise<() => void>> = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => {
    if (timer !== undefined) clearTimeout(timer);
    for (const off of offs) void off.then((f) => f());
  };
  const done = new Promise<SavedDownload>((resolve, reject) => {
    const mine = (p: unknown) => isJsonObject(p) && p.fileName === fileName;
    offs.push(
      listen(DOWNLOAD_FINISHED, (p) => {
        if (!mine(p)) return;
        cancel();
        resolve({ path: isJsonObject(p) && typeof p.path === 'string' ? p.path : undefined });
      }),
      listen(DOWNLOAD_FAILED, (p) => {
        if (!mine(p)) return;
        cancel();
        reject(isJsonObject(p) && typeof p.message === 'string' ? p.message : 'The download failed.');
      }),
    );
    timer = setTimeout(() => {
      cancel();
      resolve({});
    }, SHELL_ANSWER_MS);
  });
  return { done, cancel };
}

/**
 * Hands an in-memory file to the webview as a download under `fileName`. In the browser the
 * browser's own download takes it; in the desktop shell the shell saves it and answers with
 * the path, or rejects with its message.
 */
export async function saveBytesAsDownload(
  fileName: string,
  content: Uint8Array | Blob | string,
  mime: string,
): Promise<SavedDownload> {
  const blob =
    content instanceof Blob ? content : new Blob([content as BlobPart], { type: mime || 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  const shell = isDesktopShell() ? waitForShell(fileName) : undefined;
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    a.rel = 'noopener';
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
  } catch (e) {
    shell?.cancel();
    URL.revokeObjectURL(url);
    throw e;
  }
  if (!shell) {
    // The browser reads the blob when the download starts, just after the click.
    setTimeout(() => URL.revokeObjectURL(url), 1000);
    return {};
  }
  try {
    return await shell.done;
  } finally {
    URL.revokeObjectURL(url);
  }
}
