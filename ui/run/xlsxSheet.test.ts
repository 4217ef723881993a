import { strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { formatOf, tableOfGrid } from './caseImport';
import { NOT_A_WORKBOOK, sharedStrings, sheetGrid, xlsxFirstSheet, xmlText } from './xlsxSheet';

async function written(sheets: Array<{ data: unknown[][]; sheet: string }>): Promise<Uint8Array> {
  const { generateXlsxFileSync } = await import('write-excel-file-sync');
  const blob = await (generateXlsxFileSync as (...a: unknown[]) => Promise<Blob>)(sheets);
  return new Uint8Array(await blob.arrayBuffer());
}

const cell = (value: unknown) => ({ value });

/** A workbook as some other writers make it: prefixed elements, inline and rich strings. */
function handMade(level: 0 | 6): Uint8Array {
  const files: Record<string, Uint8Array> = {
    'xl/workbook.xml': strToU8(
      '<x:workbook xmlns:x="main" xmlns:r="rel"><x:sheets>' +
        '<x:sheet name="Inputs" sheetId="2" r:id="rId7"/><x:sheet name="Other" sheetId="1" r:id="rId1"/>' +
        '</x:sheets></x:workbook>',
    ),
    'xl/_rels/workbook.xml.rels': strToU8(
      '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>' +
        '<Relationship Id="rId7" Target="/xl/worksheets/inputs.xml"/></Relationships>',
    ),
    'xl/sharedStrings.xml': strToU8(
      '<x:sst><x:si><x:t>topic</x:t></x:si>' +
        '<x:si><x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve">bold </x:t></x:r><x:r><x:t>tea</x:t></x:r>' +
        '<x:rPh><x:t>ignored</x:t></x:rPh></x:si><x:si><x:t/></x:si></x:sst>',
    ),
    'xl/worksheets/inputs.xml': strToU8(
      '<x:worksheet><x:sheetData>' +
        '<x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="B1" t="inlineStr"><x:is><x:t>note</x:t></x:is></x:c>' +
        '<x:c r="C1" t="str"><x:v>flag</x:v></x:c></x:row>' +
        '<x:row r="3"><x:c r="A3" t="s"><x:v>1</x:v></x:c><x:c r="C3" t="b"><x:v>1</x:v></x:c><x:c r="D3" s="2"/></x:row>' +
        '<x:row r="4"><x:c r="B4"><x:v>2.5</x:v></x:c><x:c r="A4" t="inlineStr"><x:is><x:t>a &amp; b_x000D_</x:t></x:is></x:c></x:row>' +
        '</x:sheetData></x:worksheet>',
    ),
    'xl/worksheets/sheet1.xml': strToU8(
      '<worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>wrong sheet</t></is></c></row></sheetData></worksheet>',
    ),
  };
  return zipSync(files, { level });
}

describe('reading the first sheet of a workbook', () => {
  it('reads a workbook our own export writer makes, numbers and all', async () => {
    const book = await written([
      {
        sheet: 'cases',
        data: [
          [cell('topic'), cell('n')],
          [cell('tea, hot'), cell(3)],
          [cell('ice "cold"'), cell(0.5)],
        ],
      },
      { sheet: 'later', data: [[cell('not this one')]] },
    ]);
    expect(formatOf('cases.xlsx', book)).toBe('xlsx');
    expect(await xlsxFirstSheet(book)).toEqual([
      ['topic', 'n'],
      ['tea, hot', '3'],
      ['ice "cold"', '0.5'],
    ]);
  });

  it.each([
    ['deflated', 6 as const],
    ['stored', 0 as const],
  ])('follows the workbook to its first sheet, %s', async (_, level) => {
    const grid = await xlsxFirstSheet(handMade(level));
    expect(grid).toEqual([['topic', 'note', 'flag'], [], ['bold tea', '', 'TRUE'], ['a & b\r', '2.5']]);
    expect(tableOfGrid(grid)).toMatchObject({
      table: {
        columns: ['topic', 'note', 'flag'],
        rows: [
          { values: { topic: 'bold tea', note: '', flag: 'TRUE' } },
          { values: { topic: 'a & b\r', note: '2.5' } },
        ],
      },
    });
  });

  it('gives the spreadsheet’s own row number when a row is too wide', async () => {
    const book = await written([{ sheet: 's', data: [[cell('a')], [cell('1')], [cell('2'), cell('x')]] }]);
    expect(tableOfGrid(await xlsxFirstSheet(book))).toEqual({ error: 'Row 3 has 2 cells but there is 1 header.' });
  });

  it.each([
    ['a zip without a workbook', zipSync({ 'word/document.xml': strToU8('<w/>') })],
    ['a cut-off zip', handMade(6).slice(0, 200)],
  ])('rejects %s', async (_, bytes) => expect(xlsxFirstSheet(bytes)).rejects.toThrow(NOT_A_WORKBOOK));
});

describe('workbook XML texts', () => {
  it.each([
    ['&lt;b&gt; &quot;x&quot; &apos;y&apos; &amp;amp;', '<b> "x" \'y\' &amp;'],
    ['&#65;&#x42;_x0009_', 'AB\t'],
  ])('%s', (xml, text) => expect(xmlText(xml)).toBe(text));

  it('reads shared strings and cells without a reference in order', () => {
    expect(sharedStrings('<sst><si><t>a</t></si><si/><si><t>c</t></si></sst>')).toEqual(['a', '', 'c']);
    expect(sheetGrid('<row><c t="s"><v>2</v></c><c><v>7</v></c></row>', ['a', '', 'c'])).toEqual([['c', '7']]);
  });
});
