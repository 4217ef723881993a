import { invoke } from './bridge';
import { fileNameOfPath, mediaTypeOfPath } from '../lib/fileTypes';
import type { LocalFile } from '../lib/types';

/** Rejects with the command's message when the file cannot be read. */
export async function readLocalFile(path: string): Promise<LocalFile> {
  const bytes = await invoke('read_file_bytes', { path });
  return { name: fileNameOfPath(path), type: mediaTypeOfPath(path), bytes };
}

/** A list is read whole or not at all. */
export async function readStoredPaths(paths: string | string[]): Promise<LocalFile | LocalFile[]> {
  if (Array.isArray(paths)) return Promise.all(paths.map(readLocalFile));
  return readLocalFile(paths);
}

/** A file below the downloads folder, by its relative path. */
export async function readDownloadsBytes(relativePath: string): Promise<Uint8Array> {
  const path = await invoke('resolve_downloads_path', { relativePath });
  return invoke('read_file_bytes', { path });
}
