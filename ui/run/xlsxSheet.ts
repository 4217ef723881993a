// The first sheet of a workbook as a grid of texts. A workbook is a zip of XML parts; the
// zip's entries are inflated with the platform's own DecompressionStream.

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;

export const NOT_A_WORKBOOK = 'This workbook could not be read.';

type Entries = Map<string, { method: number; offset: number; size: number }>;

function zipEntries(bytes: Uint8Array): Entries {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let i = bytes.length - 22; i >= Math.max(0, bytes.length - 22 - 65535); i--) {
    if (view.getUint32(i, true) === EOCD) {
      end = i;
      break;
    }
  }
  if (end < 0) throw new Error(NOT_A_WORKBOOK);
  const count = view.getUint16(end + 10, true);
  let at = view.getUint32(end + 16, true);
  const out: Entries = new Map();
  const names = new TextDecoder();
  for (let k = 0; k < count; k++) {
    if (at + 46 > bytes.length || view.getUint32(at, true) !== CENTRAL) throw new Error(NOT_A_WORKBOOK);
    const method = view.getUint16(at + 10, true);
    const size = view.getUint32(at + 20, true);
    const nameLen = view.getUint16(at + 28, true);
    const extra = view.getUint16(at + 30, true);
    const comment = view.getUint16(at + 32, true);
    const offset = view.getUint32(at + 42, true);
    out.set(names.decode(bytes.subarray(at + 46, at + 46 + nameLen)), { method, offset, size });
    at += 46 + nameLen + extra + comment;
  }
  return out;
}

async function entryText(bytes: Uint8Array, entries: Entries, name: string): Promise<string | null> {
  const e = entries.get(name);
  if (!e) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (e.offset + 30 > bytes.length || view.getUint32(e.offset, true) !== LOCAL) throw new Error(NOT_A_WORKBOOK);
  const start = e.offset + 30 + view.getUint16(e.offset + 26, true) + view.getUint16(e.offset + 28, true);
  const data = bytes.subarray(start, start + e.size);
  if (e.method === 0) return new TextDecoder().decode(data);
  if (e.method !== 8) throw new Error(NOT_A_WORKBOOK);
  const stream = new Blob([data as BlobPart]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Response(stream).text();
}

const ENTITY = /&(?:#x([0-9a-fA-F]+)|#(\d+)|(lt|gt|amp|quot|apos));|_x([0-9A-Fa-f]{4})_/g;
const NAMED: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

/** XML entities, and the workbook's own "_xHHHH_" escapes of control characters. */
export function xmlText(s: string): string {
  return s.replace(ENTITY, (_, hex?: string, dec?: string, name?: string, ooxml?: string) => {
    if (name) return NAMED[name];
    const code = parseInt(hex ?? ooxml ?? dec ?? '0', hex || ooxml ? 16 : 10);
    return String.fromCodePoint(code);
  });
}

// Writers may put a namespace prefix on every element ("x:row"); the patterns allow one.
const P = '(?:[A-Za-z_][\\w.-]*:)?';
const SI = new RegExp(`<${P}si\\b[^>]*?(?:/>|>([\\s\\S]*?)</${P}si>)`, 'g');
const PHONETIC = new RegExp(`<${P}rPh\\b[\\s\\S]*?</${P}rPh>`, 'g');
const T = new RegExp(`<${P}t(?:\\s[^>]*?)?(?:/>|>([\\s\\S]*?)</${P}t>)`, 'g');
const ROW = new RegExp(`<${P}row\\b([^>]*?)(?:/>|>([\\s\\S]*?)</${P}row>)`, 'g');
const CELL = new RegExp(`<${P}c\\b([^>]*?)(?:/>|>([\\s\\S]*?)</${P}c>)`, 'g');
const V = new RegExp(`<${P}v(?:\\s[^>]*?)?>([\\s\\S]*?)</${P}v>`);
const IS = new RegExp(`<${P}is\\b[^>]*>([\\s\\S]*?)</${P}is>`);

const ATTRS = new Map<string, RegExp>();
function attr(attrs: string, name: string): string | undefined {
  let re = ATTRS.get(name);
  if (!re) ATTRS.set(name, (re = new RegExp(`\\s${name}="([^"]*)"`)));
  return re.exec(attrs)?.[1];
}

/** The text of a run of rich text: every <t>, leaving out phonetic hints. */
function richText(xml: string): string {
  let out = '';
  for (const m of (xml.includes('rPh') ? xml.replace(PHONETIC, '') : xml).matchAll(T)) out += m[1] ?? '';
  return out.includes('&') || out.includes('_x') ? xmlText(out) : out;
}

export function sharedStrings(xml: string): string[] {
  return [...xml.matchAll(SI)].map((m) => richText(m[1] ?? ''));
}

/** "AB" of "AB12" as a zero-based column index. */
function columnIndex(ref: string): number {
  let n = 0;
  for (const ch of ref) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n - 1;
}

/**
 * A sheet's cells as rows of texts, at the places the sheet puts them; missing rows are empty
 * records and missing cells empty texts. Numbers are kept as written, booleans as TRUE/FALSE.
 */
export function sheetGrid(xml: string, strings: readonly string[]): string[][] {
  const grid: string[][] = [];
  for (const row of xml.matchAll(ROW)) {
    const r = Number(attr(row[1], 'r'));
    const at = Number.isInteger(r) && r > 0 ? r - 1 : grid.length;
    while (grid.length < at) grid.push([]);
    const cells: string[] = [];
    for (const c of (row[2] ?? '').matchAll(CELL)) {
      const ref = /^([A-Z]+)\d*$/.exec(attr(c[1], 'r') ?? '');
      const col = ref ? columnIndex(ref[1]) : cells.length;
      const body = c[2] ?? '';
      const type = attr(c[1], 't');
      const v = V.exec(body)?.[1];
      let text: string;
      if (type === 'inlineStr') text = richText(IS.exec(body)?.[1] ?? '');
      else if (type === 's') text = strings[Number(v)] ?? '';
      else if (type === 'b') text = v === '1' ? 'TRUE' : v === '0' ? 'FALSE' : '';
      else text = v === undefined ? '' : xmlText(v);
      while (cells.length < col) cells.push('');
      cells[col] = text;
    }
    // Formatted but empty cells at a row's end are not cells of the table.
    while (cells.length && cells[cells.length - 1] === '') cells.pop();
    grid[at] = cells;
  }
  return grid;
}

/** Where the workbook's first sheet lies: the first <sheet> of the workbook through its relation. */
function firstSheetPath(workbook: string | null, rels: string | null): string {
  const fallback = 'xl/worksheets/sheet1.xml';
  if (!workbook || !rels) return fallback;
  const sheet = new RegExp(`<${P}sheet\\b([^>]*)/?>`).exec(workbook);
  const id = sheet && /\s[\w]+:id="([^"]*)"/.exec(sheet[1])?.[1];
  if (!id) return fallback;
  for (const m of rels.matchAll(new RegExp(`<${P}Relationship\\b([^>]*)/?>`, 'g'))) {
    if (attr(m[1], 'Id') !== id) continue;
    const target = attr(m[1], 'Target') ?? '';
    return target.startsWith('/') ? target.slice(1) : `xl/${target}`;
  }
  return fallback;
}

/** Rejects with NOT_A_WORKBOOK when the bytes are no workbook this reader knows. */
export async function xlsxFirstSheet(bytes: Uint8Array): Promise<string[][]> {
  const entries = zipEntries(bytes);
  const workbook = await entryText(bytes, entries, 'xl/workbook.xml');
  if (workbook === null) throw new Error(NOT_A_WORKBOOK);
  const path = firstSheetPath(workbook, await entryText(bytes, entries, 'xl/_rels/workbook.xml.rels'));
  const sheet = await entryText(bytes, entries, path);
  if (sheet === null) throw new Error(NOT_A_WORKBOOK);
  const strings = await entryText(bytes, entries, 'xl/sharedStrings.xml');
  return sheetGrid(sheet, strings ? sharedStrings(strings) : []);
}
