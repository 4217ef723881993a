import {
  csvText,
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

export interface ExportFile {
  fileName: string;
  mime: string;
  content: string | Blob;
}

/** Builds the whole file before anything is handed over, so a failure writes nothing. */
export async function buildExportFile(
  input: ExportInput,
  options: ExportOptions,
  format: ExportFormat,
  now: Date,
): Promise<ExportFile> {
  const rows = runRows(input, options);
  if (!rows.length) throw new Error(NO_RUNS);
  const fileName = exportFileName(input.scenarioName, input.sessionId, format, now);
  if (format === 'json') return { fileName, mime: MIME.json, content: exportJson(input, options, rows) };
  if (format === 'csv') return { fileName, mime: MIME.csv, content: csvText(rows) };
  return { fileName, mime: MIME.xlsx, content: await xlsxWorkbook(rows, summaryRows(input, options)) };
}
