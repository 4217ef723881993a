/// <reference lib="webworker" />
import { buildExportFile, type ExportJob } from './buildExport';

// Building a large export takes longer than a frame; here it never blocks the page. Text is
// encoded here and its bytes moved, not copied, so the page only wraps them in a file.
self.onmessage = (e: MessageEvent<ExportJob>) => {
  buildExportFile(e.data).then(
    (file) => {
      if (typeof file.content !== 'string') return self.postMessage({ ok: true, file });
      const bytes = new TextEncoder().encode(file.content);
      self.postMessage({ ok: true, file: { ...file, content: new Blob([bytes], { type: file.mime }) } });
    },
    (err: unknown) => self.postMessage({ ok: false, error: err instanceof Error ? err.message : String(err) }),
  );
};
