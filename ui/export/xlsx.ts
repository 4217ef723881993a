import { sheetTable, type Row } from './rows';

const NO_IMAGES = () => Promise.reject(new Error('The export holds no images.'));

/** The workbook "runs" + "summary"; the writer is loaded only when a workbook is asked for. */
export async function xlsxWorkbook(runs: readonly Row[], summary: readonly Row[]): Promise<Blob> {
  const { generateXlsxFileSync } = await import('write-excel-file-sync');
  const data = (rows: readonly Row[]) => {
    const { header, cells } = sheetTable(rows);
    return [header, ...cells];
  };
  return generateXlsxFileSync(
    [
      { data: data(runs), sheet: 'runs' },
      { data: data(summary), sheet: 'summary' },
    ],
    undefined,
    undefined,
    NO_IMAGES,
  );
}
