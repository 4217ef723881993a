import type { LocalFile } from '../../lib/types';
import type { UploadFiles } from '../../run/runJob';
import type { AttachmentPaths } from '../../run/studioState';

type Reader = (paths: string | string[]) => Promise<LocalFile | LocalFile[]>;

export const MISSING_ATTACHMENTS = (n: number) => `${n} file path(s) missing or unreadable. Re-pick files if needed.`;
export const ATTACHMENTS_FAILED = 'Could not load saved attachment paths.';

/** Reads every stored path; a field that fails counts once and is left without files. */
export async function loadAttachments(
  paths: AttachmentPaths,
  read: Reader,
): Promise<{ files: UploadFiles; failed: number }> {
  const files: UploadFiles = {};
  let failed = 0;
  await Promise.all(
    Object.entries(paths).map(async ([field, p]) => {
      try {
        files[field] = await read(p);
      } catch {
        failed++;
      }
    }),
  );
  return { files, failed };
}
