// Measures importing a 10,000-row table into the "Test cases" tab: a CSV and a workbook of the
// same rows, from the Import click to the table on screen, with the file read and the parse
// apart, and the longest main-thread task. Target: the import itself within 1 s.
// Run: LUMORA_DEVSERVER=… node tests/e2e/casesImportPerf.mjs
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { withWorld } from './harness.mjs';
import { closeToasts, LONG_TASKS, openStudio, tab, typePrompt } from './ui.mjs';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { strToU8, zipSync } = require('fflate');

const ROWS = 10_000;
const COLUMNS = ['text', 'audience', 'tone', 'expected'];
const note = (s) => console.log(s);

const value = (r, c) => `${COLUMNS[c]} ${r}: ${'lorem ipsum dolor sit amet '.repeat(3)}`;

function csv() {
  const lines = [COLUMNS.join(',')];
  for (let r = 1; r <= ROWS; r++) lines.push(COLUMNS.map((_, c) => `"${value(r, c)}"`).join(','));
  return lines.join('\r\n');
}

const esc = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
const col = (c) => String.fromCharCode(65 + c);

/** A workbook the way spreadsheet programs write one: every text in the shared strings. */
function xlsx() {
  const strings = [...COLUMNS];
  const rows = [`<row r="1">${COLUMNS.map((_, c) => `<c r="${col(c)}1" t="s"><v>${c}</v></c>`).join('')}</row>`];
  for (let r = 1; r <= ROWS; r++) {
    const cells = COLUMNS.map((_, c) => {
      strings.push(value(r, c));
      return `<c r="${col(c)}${r + 1}" t="s"><v>${strings.length - 1}</v></c>`;
    });
    rows.push(`<row r="${r + 1}">${cells.join('')}</row>`);
  }
  return zipSync({
    '[Content_Types].xml': strToU8('<Types/>'),
    'xl/workbook.xml': strToU8(
      '<workbook xmlns:r="r"><sheets><sheet name="cases" sheetId="1" r:id="rId1"/></sheets></workbook>',
    ),
    'xl/_rels/workbook.xml.rels': strToU8(
      '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>',
    ),
    'xl/sharedStrings.xml': strToU8(`<sst>${strings.map((s) => `<si><t>${esc(s)}</t></si>`).join('')}</sst>`),
    'xl/worksheets/sheet1.xml': strToU8(`<worksheet><sheetData>${rows.join('')}</sheetData></worksheet>`),
  });
}

async function importTimed(page, dev, path) {
  await page.evaluate(() => {
    window.__longest = 0;
    performance.clearMeasures();
  });
  await dev.queueDialog([path]);
  const started = Date.now();
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  await page.locator('.p-toast-message', { hasText: 'Imported 10,000 rows.' }).waitFor({ timeout: 60_000 });
  await page.getByText('Rows 1–50 of 10,000').waitFor();
  const total = Date.now() - started;
  const spans = await page.evaluate(() =>
    Object.fromEntries(performance.getEntriesByType('measure').map((m) => [m.name, m.duration])),
  );
  const longest = await page.evaluate(() => window.__longest);
  await closeToasts(page);
  return { total, read: spans['cases:read'], parse: spans['cases:parse'], longest };
}

async function bench({ page, dev, root, context }) {
  await context.addInitScript(LONG_TASKS);
  const files = { csv: join(root, 'cases.csv'), xlsx: join(root, 'cases.xlsx') };
  writeFileSync(files.csv, csv());
  writeFileSync(files.xlsx, xlsx());
  await openStudio(page, dev);
  await typePrompt(page, 'Summarise {{text}} for {{audience}} in a {{tone}} tone');
  await tab(page, 'Test cases');
  for (const [format, path] of Object.entries(files)) {
    const runs = [];
    for (let i = 0; i < 3; i++) runs.push(await importTimed(page, dev, path));
    const best = runs.reduce((a, b) => (b.total < a.total ? b : a));
    note(
      `import ${ROWS.toLocaleString('en-US')} rows (${format}): click to table ${best.total} ms ` +
        `(read ${best.read.toFixed(0)} ms, parse ${best.parse.toFixed(0)} ms), longest task ${best.longest.toFixed(0)} ms; ` +
        `all click-to-table: ${runs.map((r) => r.total).join(', ')} ms`,
    );
  }
  await page.getByRole('button', { name: 'Next page' }).click();
  await page.getByText('Rows 51–100 of 10,000').waitFor();
  const t0 = Date.now();
  await page.getByLabel('tone of row 51', { exact: true }).pressSequentially('abcdefghij');
  note(`typing 10 keys into a cell of a 10,000-row table: ${Date.now() - t0} ms`);
}

note(
  `load average before: ${loadavg()
    .map((x) => x.toFixed(2))
    .join(' ')}`,
);
await withWorld({ devserver: process.env.LUMORA_DEVSERVER }, bench);
