import { sheetTable, type Row } from './rows';

/** The workbook "runs" + "summary"; the writer is loaded only when a workbook is asked for. */
export async function xlsxWorkbook(runs: readonly Row[], summary: readonly Row[]): Promise<Blob> {
  const { default: writeXlsxFile } = await import('write-excel-file/browser');
  const data = (rows: readonly Row[]) => {
    const { header, cells } = sheetTable(rows);
    return [header, ...cells];
  };
  return writeXlsxFile([
    { data: data(runs), sheet: 'runs' },
    { data: data(summary), sheet: 'summary' },
  ]).toBlob();
}
