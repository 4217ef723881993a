import { describe, expect, it } from 'vitest';
import type { RunJob } from './runJob';
import { hasSnapshotRuns, restoreSnapshot, saveRunMedia, type MediaIo, type SavedAsset } from './snapshot';

const NOW = new Date('2026-03-04T05:06:07.089Z');
const label = (k: string) => `L:${k}`;

function fakeIo(fail: (url: string) => boolean = () => false) {
  const calls: string[] = [];
  const io: MediaIo = {
    async download(url, rel) {
      calls.push(`download ${url} -> ${rel}`);
      if (fail(url)) throw 'HTTP 404 Not Found from ' + url;
    },
    async write(rel, bytes) {
      calls.push(`write ${bytes.length} -> ${rel}`);
    },
    async read(url) {
      calls.push(`read ${url}`);
      return new Uint8Array([1, 2, 3, 4]);
    },
  };
  return { io, calls };
}

const job = (p: Partial<RunJob> & { key: string }): RunJob => {
  const [providerId, ...rest] = p.key.split('::');
  return { providerId, modelId: rest.join('::'), status: 'completed', ...p };
};

describe('saveRunMedia', () => {
  it('copies web and data addresses, skips non-Base64 data and running results', async () => {
    const { io, calls } = fakeIo();
    const results: RunJob[] = [
      job({
        key: 'fal::fal-ai/flux',
        outputText: 'img',
        latencyMs: 12,
        variantId: 'v1',
        outputAssets: [
          { type: 'image', url: 'data:image/png;base64,AAEC' },
          { type: 'image', url: 'http://127.0.0.1:9/files/cat.JPG?sig=1' },
          { type: 'image', url: 'data:image/png,notbase64' },
        ],
      }),
      job({ key: 'oa::gpt', status: 'running' }),
      job({ key: 'oa::gpt-2', status: 'failed', error: 'chat failed (500): boom' }),
    ];
    const snap = await saveRunMedia(results, 'sc-1', label, io, new Map(), NOW);
    expect(calls).toEqual([
      'write 3 -> scenarios/sc-1/fal_fal-ai_flux/asset_0.png',
      'download http://127.0.0.1:9/files/cat.JPG?sig=1 -> scenarios/sc-1/fal_fal-ai_flux/asset_1.jpg',
    ]);
    expect(snap).toEqual({
      savedAt: '2026-03-04T05:06:07.089Z',
      runs: [
        {
          variantId: 'v1',
          modelKey: 'fal::fal-ai/flux',
          providerId: 'fal',
          modelId: 'fal-ai/flux',
          displayLabel: 'L:fal::fal-ai/flux',
          status: 'completed',
          outputText: 'img',
          latencyMs: 12,
          assets: [
            { type: 'image', relativePath: 'scenarios/sc-1/fal_fal-ai_flux/asset_0.png', fileName: 'output-1.png' },
            {
              type: 'image',
              relativePath: 'scenarios/sc-1/fal_fal-ai_flux/asset_1.jpg',
              fileName: 'cat.JPG',
              sourceUrl: 'http://127.0.0.1:9/files/cat.JPG?sig=1',
            },
          ],
        },
        {
          modelKey: 'oa::gpt-2',
          providerId: 'oa',
          modelId: 'gpt-2',
          displayLabel: 'L:oa::gpt-2',
          status: 'failed',
          error: 'chat failed (500): boom',
          assets: [],
        },
      ],
    });
  });

  it('leaves out an asset whose download fails, keeping the run', async () => {
    const { io } = fakeIo((u) => u.includes('gone'));
    const snap = await saveRunMedia(
      [job({ key: 'f::m', outputText: 't', outputAssets: [{ type: 'image', url: 'http://h/gone.png' }] })],
      's',
      label,
      io,
      new Map(),
      NOW,
    );
    expect(snap?.runs[0]).toMatchObject({ status: 'completed', assets: [] });
  });

  it('gives no snapshot when nothing finished', async () => {
    const { io } = fakeIo();
    expect(await saveRunMedia([job({ key: 'a::b', status: 'running' })], 's', label, io, new Map(), NOW)).toBe(
      undefined,
    );
  });

  it('never lets two variants of one model overwrite each other', async () => {
    const { io, calls } = fakeIo();
    const a = { type: 'image' as const, url: 'http://h/a.png' };
    const b = { type: 'image' as const, url: 'http://h/b.png' };
    await saveRunMedia(
      [
        job({ key: 'f::m', variantId: 'v1', outputAssets: [a] }),
        job({ key: 'f::m', variantId: 'v2', outputAssets: [b] }),
      ],
      's',
      label,
      io,
      new Map(),
      NOW,
    );
    expect(calls).toEqual([
      'download http://h/a.png -> scenarios/s/f_m/asset_0.png',
      'download http://h/b.png -> scenarios/s/f_m/asset_1.png',
    ]);
  });

  it('keeps restored entries of the same scenario and copies those of another one', async () => {
    const { io, calls } = fakeIo();
    const same: SavedAsset = {
      type: 'image',
      relativePath: 'scenarios/s/f_m/asset_0.png',
      fileName: 'cat.png',
      sourceUrl: 'http://h/cat.png',
    };
    const other: SavedAsset = { type: 'video', relativePath: 'scenarios/old/f_m/asset_0.mp4', fileName: 'clip.mp4' };
    const kept = new Map([
      ['asset://localhost/d/scenarios/s/f_m/asset_0.png', same],
      ['asset://localhost/d/scenarios/old/f_m/asset_0.mp4', other],
    ]);
    const snap = await saveRunMedia(
      [
        job({ key: 'f::m', outputAssets: [{ type: 'image', url: 'asset://localhost/d/scenarios/s/f_m/asset_0.png' }] }),
        job({
          key: 'g::n',
          outputAssets: [{ type: 'video', url: 'asset://localhost/d/scenarios/old/f_m/asset_0.mp4' }],
        }),
        job({ key: 'g::n', outputAssets: [{ type: 'file', url: 'asset://localhost/unknown' }] }),
      ],
      's',
      label,
      io,
      kept,
      NOW,
    );
    expect(calls).toEqual([
      'read asset://localhost/d/scenarios/old/f_m/asset_0.mp4',
      'write 4 -> scenarios/s/g_n/asset_0.mp4',
    ]);
    expect(snap?.runs.map((r) => r.assets)).toEqual([
      [same],
      [{ type: 'video', relativePath: 'scenarios/s/g_n/asset_0.mp4', fileName: 'clip.mp4' }],
      [],
    ]);
  });
});

describe('restoreSnapshot', () => {
  it.each([
    [null, false],
    [{ runs: [] }, false],
    [{ runs: 'x' }, false],
    [{ runs: [{}] }, true],
  ])('%j has runs: %s', (s, yes) => expect(hasSnapshotRuns(s)).toBe(yes));

  it('restores texts and the assets whose files resolve', async () => {
    const snapshot = {
      savedAt: 'x',
      runs: [
        {
          modelKey: 'f::m',
          providerId: 'f',
          modelId: 'm',
          status: 'completed',
          outputText: 'hello',
          latencyMs: 40,
          assets: [
            { type: 'image', relativePath: 'scenarios/s/f_m/asset_0.png', fileName: 'a.png' },
            { type: 'image', relativePath: 'scenarios/s/f_m/asset_1.png', fileName: 'b.png' },
          ],
        },
        {
          variantId: 'v2',
          modelKey: 'o::g',
          providerId: 'o',
          modelId: 'g',
          status: 'failed',
          error: 'nope',
          assets: [],
        },
        {
          modelKey: 'o::h',
          providerId: 'o',
          modelId: 'h',
          status: 'completed',
          outputText: 't',
          assets: [{ type: 'image', relativePath: 'gone.png' }],
        },
      ],
    };
    const { results, kept } = await restoreSnapshot(snapshot, async (rel) => {
      if (rel.includes('asset_1') || rel === 'gone.png') throw `Missing file: ${rel}`;
      return `asset://localhost/d/${rel}`;
    });
    expect(results).toEqual([
      {
        key: 'f::m',
        providerId: 'f',
        modelId: 'm',
        status: 'completed',
        outputText: 'hello',
        latencyMs: 40,
        outputAssets: [{ type: 'image', url: 'asset://localhost/d/scenarios/s/f_m/asset_0.png' }],
      },
      { key: 'o::g', providerId: 'o', modelId: 'g', variantId: 'v2', status: 'failed', error: 'nope' },
      { key: 'o::h', providerId: 'o', modelId: 'h', status: 'completed', outputText: 't', latencyMs: undefined },
    ]);
    expect([...kept.keys()]).toEqual(['asset://localhost/d/scenarios/s/f_m/asset_0.png']);
    expect(results.every((r) => r.eval === undefined)).toBe(true);
  });

  it('keeps token usage, cost and verdicts through a save and a load', async () => {
    const verdict = {
      passed: false,
      results: [
        { name: 'says hi', passed: true, message: 'Contains match' },
        { name: 'short', passed: false, message: 'Too long' },
      ],
    };
    const results: RunJob[] = [
      job({
        key: 'oa::gpt',
        variantId: 'v1',
        outputText: 'hi',
        latencyMs: 3,
        usage: { inputTokens: 5, outputTokens: 7 },
        costUsd: 0.019,
        eval: verdict,
      }),
      job({ key: 'oa::mini', variantId: 'v1', outputText: 'plain', latencyMs: 4 }),
      job({ key: 'oa::bad', variantId: 'v1', status: 'failed', error: 'chat failed (500)' }),
    ];
    const snap = await saveRunMedia(results, 'sc', label, fakeIo().io, new Map(), NOW);
    // Stored as JSON text by the native side.
    const stored = JSON.parse(JSON.stringify(snap)) as { runs: unknown[] };
    const { results: back } = await restoreSnapshot(stored, async (rel) => rel);
    expect(back).toEqual(results);
  });

  it("keeps each result's test-case row and sample through a save and a load", async () => {
    const results: RunJob[] = [
      job({ key: 'oa::gpt', variantId: 'v1', outputText: 'a', rowId: 'r1', rowIndex: 0, rowValues: { q: 'x' } }),
      job({ key: 'oa::gpt', variantId: 'v1', outputText: 'b', rowId: 'r2', rowIndex: 1, rowValues: {}, sample: 1 }),
      job({ key: 'oa::bad', status: 'failed', error: 'e', rowId: 'r2', rowIndex: 1, rowValues: {}, sample: 0 }),
    ];
    const snap = await saveRunMedia(results, 'sc', label, fakeIo().io, new Map(), NOW);
    const stored = JSON.parse(JSON.stringify(snap)) as { runs: unknown[] };
    const { results: back } = await restoreSnapshot(stored, async (rel) => rel);
    expect(back).toEqual(results);
  });

  it.each([
    [{ rowId: 5, rowIndex: 1, sample: 0 }, { sample: 0 }],
    [
      { rowId: 'r', rowIndex: -1, rowValues: { a: 'x', b: 2 }, sample: 1.5 },
      { rowId: 'r', rowValues: { a: 'x' } },
    ],
    [{ rowIndex: 2, rowValues: { a: 'x' } }, {}],
    [{ rowId: 'r', rowValues: ['x'] }, { rowId: 'r' }],
  ])('takes only well-formed row members from %j', async (stored, kept) => {
    const { results: back } = await restoreSnapshot(
      { runs: [{ modelKey: 'oa::gpt', status: 'completed', outputText: 'a', ...stored }] },
      async (rel) => rel,
    );
    const { rowId, rowIndex, rowValues, sample } = back[0];
    expect(JSON.parse(JSON.stringify({ rowId, rowIndex, rowValues, sample }))).toEqual(kept);
  });

  it.each([
    [{ usage: { inputTokens: -1, outputTokens: 2 } }, undefined, undefined],
    [{ usage: { inputTokens: 1 } }, undefined, undefined],
    [{ eval: { passed: 'yes', results: [] } }, undefined, undefined],
    [{ eval: { passed: true } }, undefined, undefined],
    [
      { eval: { passed: true, results: [{ name: 'a', passed: true }, { name: 1, passed: false }, 'x'] } },
      undefined,
      { passed: true, results: [{ name: 'a', passed: true, message: '' }] },
    ],
  ])('reads %j of a stored run as usage %j and verdict %j', async (extra, usage, verdict) => {
    const run = { modelKey: 'o::g', providerId: 'o', modelId: 'g', status: 'completed', outputText: 't', ...extra };
    const [job] = (await restoreSnapshot({ runs: [run] }, async (rel) => rel)).results;
    expect(job.usage).toEqual(usage);
    expect(job.eval).toEqual(verdict);
  });

  it.each([
    [
      'a completed sample of a row',
      { status: 'completed', outputText: 't', rowId: 'r7', rowIndex: 6, rowValues: { city: 'Paris' }, sample: 2 },
      { rowId: 'r7', rowIndex: 6, rowValues: { city: 'Paris' }, sample: 2 },
    ],
    [
      'a failed call of a row',
      { status: 'failed', error: 'down', rowId: 'r1', rowIndex: 0, rowValues: {}, sample: 0 },
      { rowId: 'r1', rowIndex: 0, rowValues: {}, sample: 0 },
    ],
    [
      'malformed members',
      { status: 'completed', rowId: '', rowIndex: -1, rowValues: { a: 'x', b: 3, c: null }, sample: 1.5 },
      {},
    ],
    [
      'a row with malformed values',
      { status: 'completed', rowId: 'r', rowIndex: -1, rowValues: { a: 'x', b: 3, c: null }, sample: 1.5 },
      { rowId: 'r', rowValues: { a: 'x' } },
    ],
    ['a run over the Values form', { status: 'completed', outputText: 't' }, {}],
  ])('brings back the row and sample of %s', async (_, extra, want) => {
    const run = { modelKey: 'o::g', providerId: 'o', modelId: 'g', variantId: 'v1', ...extra };
    const [job] = (await restoreSnapshot({ runs: [run] }, async (rel) => rel)).results;
    const { rowId, rowIndex, rowValues, sample } = job;
    expect(JSON.parse(JSON.stringify({ rowId, rowIndex, rowValues, sample }))).toEqual(want);
    expect(job.status).toBe(extra.status);
  });
});
