import { cellKey, type RunJob } from '../../run/runJob';

/** Cells of the run that failed, in the run's order. */
export function failedCells(jobs: readonly RunJob[]): string[] {
  return jobs.filter((j) => j.status === 'failed').map((j) => cellKey(j.variantId, j.key));
}

/** "Retry failed" is offered when the results on screen are the last run's, some failed and nothing runs. */
export function canRetryFailed(jobs: readonly RunJob[], running: boolean, fromLastRun: boolean): boolean {
  return fromLastRun && !running && jobs.some((j) => j.status === 'failed');
}

/** The run's cells as a retry starts: failed cells run again from scratch, answered cells stay as they are. */
export function retryJobs(jobs: readonly RunJob[]): RunJob[] {
  return jobs.map((j) =>
    j.status === 'failed'
      ? { key: j.key, providerId: j.providerId, modelId: j.modelId, variantId: j.variantId, status: 'running' }
      : j,
  );
}
