import { strFromU8, unzipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import { buildExportFile, type ExportJob } from './buildExport';
import { DEFAULT_OPTIONS, NO_RUNS } from './rows';

const job = (over: Partial<ExportJob> = {}): ExportJob => ({
  sessionId: 'sid',
  scenarioName: 'My Test: v2!',
  nowMs: new Date(2026, 0, 2, 3, 4, 5).getTime(),
  promptTemplate: 'p',
  promptParameters: {},
  modelParameters: {},
  results: Array.from({ length: 400 }, (_, i) => ({
    key: 'a::b',
    providerId: 'a',
    modelId: 'b',
    status: 'completed' as const,
    outputText: `reply ${i} `.repeat(60),
  })),
  labels: { 'a::b': 'A::b' },
  options: DEFAULT_OPTIONS,
  format: 'xlsx',
  ...over,
});

describe('buildExportFile', () => {
  it('writes a workbook with the runs and summary sheets, also when it is large', async () => {
    const file = await buildExportFile(job());
    expect(file.fileName).toBe('lumora-session-my-test-v2-20260102-030405.xlsx');
    expect(file.mime).toBe('application/vnd.openxmlformats-officedocument.spreadsheetml.sheet');
    const zip = unzipSync(new Uint8Array(await (file.content as Blob).arrayBuffer()));
    const book = strFromU8(zip['xl/workbook.xml']);
    expect(book).toMatch(/name="runs".*name="summary"/s);
    const all = Object.values(zip)
      .map((b) => strFromU8(b))
      .join('');
    expect(all).toContain('reply 399');
    expect(all).toContain('total_runs');
  });

  it.each([
    ['json', 'application/json;charset=utf-8'],
    ['csv', 'text/csv;charset=utf-8'],
  ] as const)('writes %s text', async (format, mime) => {
    const file = await buildExportFile(job({ format }));
    expect(file.mime).toBe(mime);
    expect(typeof file.content).toBe('string');
    expect(file.content as string).toContain('A::b');
  });

  it('refuses an export without runs', async () => {
    await expect(buildExportFile(job({ results: [] }))).rejects.toThrow(NO_RUNS);
  });
});
