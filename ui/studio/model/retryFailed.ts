import { jobCell, type RunJob } from '../../run/runJob';

/** Cells of the run that failed, in the run's order. */
export function failedCells(jobs: readonly RunJob[]): string[] {
  return jobs.filter((j) => j.status === 'failed').map(jobCell);
}

/** "Retry failed" is offered when the results on screen are the last run's, some failed and nothing runs. */
export function canRetryFailed(jobs: readonly RunJob[], running: boolean, fromLastRun: boolean): boolean {
  return fromLastRun && !running && jobs.some((j) => j.status === 'failed');
}

/** The run's cells as a retry starts: failed cells run again from scratch, answered cells stay as they are. */
export function retryJobs(jobs: readonly RunJob[]): RunJob[] {
  return jobs.map((j) => {
    if (j.status !== 'failed') return j;
    const next: RunJob = {
      key: j.key,
      providerId: j.providerId,
      modelId: j.modelId,
      variantId: j.variantId,
      status: 'running',
    };
    if (j.rowId !== undefined) Object.assign(next, { rowId: j.rowId, rowIndex: j.rowIndex, rowValues: j.rowValues });
    if (j.sample !== undefined) next.sample = j.sample;
    return next;
  });
}
