import { buildExportFile, type ExportFile, type ExportJob } from './buildExport';

type Answer = { ok: true; file: ExportFile } | { ok: false; error: string };

/** Builds the file in a worker; where no worker can start, on the page itself. */
export function buildInWorker(job: ExportJob): Promise<ExportFile> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./exportWorker.ts', import.meta.url), { type: 'module' });
  } catch {
    return buildExportFile(job);
  }
  return new Promise<ExportFile>((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<Answer>) => {
      worker.terminate();
      if (e.data.ok) resolve(e.data.file);
      else reject(new Error(e.data.error));
    };
    worker.onerror = (e) => {
      // The worker could not load: the page builds the file itself.
      e.preventDefault();
      worker.terminate();
      buildExportFile(job).then(resolve, reject);
    };
    worker.postMessage(job);
  });
}
