export function runButtonLabel(running: boolean, variantsWithText: number, models: number): string {
  if (running) return 'Running…';
  if (variantsWithText > 1 && models >= 1) return `Run · ${variantsWithText}×${models} = ${variantsWithText * models}`;
  return 'Run';
}

export function endpointSummary(models: number): string {
  return models > 0
    ? `Multi-model run · ${models} model(s) selected`
    : 'Select models in the sidebar, then compose your prompt';
}

export function skippedVariantsDetail(count: number): string {
  return `${count} variant${count === 1 ? '' : 's'} had no prompt text — running the populated ones only.`;
}

export interface ToastText {
  severity: 'success' | 'warn';
  summary: string;
  detail: string;
}

export function runSummaryToast(total: number, failed: number, variants: number, models: number): ToastText {
  if (failed > 0) return { severity: 'warn', summary: 'Finished', detail: `${total - failed} ok, ${failed} failed.` };
  const detail =
    variants > 1 ? `${total} runs completed (${variants} variants × ${models} models).` : `${total} run(s) completed.`;
  return { severity: 'success', summary: 'Done', detail };
}

export const STOPPED = 'Stopped';

/** "n of N done" while a run goes; a finished or failed cell counts as done. */
export function progressText(results: readonly { status: string }[]): string {
  const done = results.filter((r) => r.status !== 'running').length;
  return `${done} of ${results.length} done`;
}

export function shouldOpenCompare(variants: number, failed: number, total: number): boolean {
  return variants === 1 && failed === 0 && total > 1;
}
