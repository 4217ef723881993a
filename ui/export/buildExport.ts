import type { Json } from '../lib/types';
import type { RunJob } from '../run/runJob';
import type { PromptVariant } from '../run/variants';
import {
  csvFile,
  exportFileName,
  exportJson,
  MIME,
  NO_RUNS,
  runRows,
  summaryRows,
  type ExportFormat,
  type ExportInput,
  type ExportOptions,
} from './rows';
import { xlsxWorkbook } from './xlsx';

/** Everything an export needs, as plain data so that a worker can build it. */
export interface ExportJob {
  sessionId: string;
  scenarioName: string;
  nowMs: number;
  promptTemplate: string;
  variants: PromptVariant[];
  promptParameters: Record<string, string>;
  modelParameters: Json;
  results: RunJob[];
  /** Model label by model key. */
  labels: Record<string, string>;
  options: ExportOptions;
  format: ExportFormat;
}

export interface ExportFile {
  fileName: string;
  mime: string;
  content: string | Blob;
}

/** Builds the whole file before anything is handed over, so a failure writes nothing. */
export async function buildExportFile(job: ExportJob): Promise<ExportFile> {
  const now = new Date(job.nowMs);
  const input: ExportInput = {
    sessionId: job.sessionId,
    scenarioName: job.scenarioName,
    exportedAtIso: now.toISOString(),
    promptTemplate: job.promptTemplate,
    variants: job.variants,
    promptParameters: job.promptParameters,
    modelParameters: job.modelParameters,
    results: job.results,
    label: (key) => job.labels[key] ?? key,
  };
  const rows = runRows(input, job.options);
  if (!rows.length) throw new Error(NO_RUNS);
  const fileName = exportFileName(input.scenarioName, input.sessionId, job.format, now);
  if (job.format === 'json') return { fileName, mime: MIME.json, content: exportJson(input, job.options, rows) };
  if (job.format === 'csv') return { fileName, mime: MIME.csv, content: csvFile(rows) };
  return { fileName, mime: MIME.xlsx, content: await xlsxWorkbook(rows, summaryRows(input, job.options)) };
}
