declare module 'write-excel-file-sync' {
  import type { Sheet } from 'write-excel-file/universal';
  export function generateXlsxFileSync(
    sheets: Sheet<never>[],
    options: object | undefined,
    unused: undefined,
    fileContent: (content: unknown) => Promise<Uint8Array>,
  ): Promise<Blob>;
}
