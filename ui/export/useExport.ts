import { useCallback, useState } from 'react';
import { savedToDetail, saveBytesAsDownload } from '../core/saveFile';
import { errorText } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import type { RunJob } from '../run/runJob';
import type { PromptVariant } from '../run/variants';
import { buildInWorker } from './runExport';
import {
  DEFAULT_OPTIONS,
  exportedDetail,
  exportedParams,
  NO_RUNS,
  type ExportFormat,
  type ExportOptions,
} from './rows';

export interface ExportContext {
  loadedId: string | null;
  loadedName: string | null;
  editor: string;
  /** The variant snapshot. */
  variants: readonly PromptVariant[];
  values: Record<string, string>;
  paramsText: string;
  results: readonly RunJob[];
  label: (key: string) => string;
}

/**
 * Options and format live as long as the studio; Reset does not touch them. The exporting
 * flag belongs to the dialog, so a long export never re-renders the whole studio.
 */
export function useExport(toast: ShowToast) {
  const [options, setOptions] = useState<ExportOptions>(DEFAULT_OPTIONS);
  const [format, setFormat] = useState<ExportFormat>('json');
  const [open, setOpen] = useState(false);

  const run = useCallback(
    async (ctx: ExportContext) => {
      if (!ctx.results.length) return toast({ severity: 'warn', summary: 'Export', detail: NO_RUNS });
      const now = new Date();
      try {
        const labels: Record<string, string> = {};
        for (const r of ctx.results) labels[r.key] ??= ctx.label(r.key);
        const file = await buildInWorker({
          sessionId: ctx.loadedId || `session-${now.getTime()}`,
          scenarioName: ctx.loadedName || 'untitled-scenario',
          nowMs: now.getTime(),
          promptTemplate: ctx.editor,
          variants: [...ctx.variants],
          promptParameters: ctx.values,
          modelParameters: exportedParams(ctx.paramsText),
          results: [...ctx.results],
          labels,
          options,
          format,
        });
        const saved = await saveBytesAsDownload(file.fileName, file.content, file.mime);
        setOpen(false);
        toast({ severity: 'success', summary: 'Export', detail: exportedDetail(ctx.results.length, format) });
        if (saved.path) toast({ severity: 'info', summary: 'Export', detail: savedToDetail(saved.path) });
      } catch (e) {
        toast({ severity: 'error', summary: 'Export', detail: errorText(e) });
      }
    },
    [options, format, toast],
  );

  return { options, setOptions, format, setFormat, open, setOpen, run };
}

export type ExportState = ReturnType<typeof useExport>;
