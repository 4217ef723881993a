/// <reference lib="webworker" />
import { buildExportFile, type ExportJob } from './buildExport';

// Building a large export takes longer than a frame; here it never blocks the page.
self.onmessage = (e: MessageEvent<ExportJob>) => {
  buildExportFile(e.data).then(
    (file) => self.postMessage({ ok: true, file }),
    (err: unknown) => self.postMessage({ ok: false, error: err instanceof Error ? err.message : String(err) }),
  );
};
