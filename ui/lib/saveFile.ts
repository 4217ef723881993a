/** Where a download ended up, when the shell could tell. */
export interface SavedDownload {
  path?: string;
}

/**
 * Hands an in-memory file to the webview as a download under `fileName`: a blob address and a link
 * with a download name, which the browser saves itself.
 */
export async function saveBytesAsDownload(
  fileName: string,
  content: Uint8Array | Blob | string,
  mime: string,
): Promise<SavedDownload> {
  const blob =
    content instanceof Blob ? content : new Blob([content as BlobPart], { type: mime || 'application/octet-stream' });
  const url = URL.createObjectURL(blob);
  try {
    const a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    a.rel = 'noopener';
    document.body.appendChild(a);
    a.click();
    a.remove();
  } finally {
    // The click starts the download synchronously; the address can go once the task ends.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
  return {};
}
