import { describe, expect, it } from 'vitest';
import type { RunJob } from '../run/runJob';
import {
  restoreSessionResults,
  sessionResults,
  sessionScenario,
  sessionScenarioOf,
  type SessionResult,
} from './session';
import type { SavedAsset } from '../run/snapshot';

const verdict = { passed: true, results: [{ name: 'says hi', passed: true, message: 'Contains match' }] };
const restoredEntry: SavedAsset = {
  type: 'image',
  relativePath: 'scenarios/s1/f_m/asset_0.png',
  fileName: 'a.png',
  sourceUrl: 'http://h/a.png',
};

const results: RunJob[] = [
  {
    key: 'oa::gpt',
    providerId: 'oa',
    modelId: 'gpt',
    variantId: 'v1',
    status: 'completed',
    outputText: 'hi',
    latencyMs: 12,
    usage: { inputTokens: 5, outputTokens: 7 },
    costUsd: 0.019,
    eval: verdict,
  },
  {
    key: 'f::m',
    providerId: 'f',
    modelId: 'm',
    variantId: 'v2',
    status: 'completed',
    outputText: 'img',
    outputAssets: [
      { type: 'image', url: '/__asset/x/downloads/scenarios/s1/f_m/asset_0.png' },
      { type: 'image', url: 'https://cdn.example/b.png' },
      { type: 'image', url: 'data:image/png;base64,AAAA' },
      { type: 'video', url: 'blob:whatever' },
    ],
  },
  { key: 'oa::bad', providerId: 'oa', modelId: 'bad', status: 'failed', error: 'chat failed (500)' },
  { key: 'oa::slow', providerId: 'oa', modelId: 'slow', variantId: 'v1', status: 'running' },
];
const kept = new Map([['/__asset/x/downloads/scenarios/s1/f_m/asset_0.png', restoredEntry]]);

describe('recent session results', () => {
  it('keeps results by value and media by address or path, never data addresses', () => {
    const stored = sessionResults(results, kept);
    expect(stored[1].assets).toEqual([restoredEntry, { type: 'image', url: 'https://cdn.example/b.png' }]);
    expect(stored[3]).toEqual({
      key: 'oa::slow',
      providerId: 'oa',
      modelId: 'slow',
      variantId: 'v1',
      status: 'failed',
      error: 'Stopped',
      assets: [],
    });
    expect(JSON.stringify(stored)).not.toContain('data:');
  });

  it('comes back as it was saved, with restored files resolved anew', async () => {
    const stored = JSON.parse(JSON.stringify(sessionResults(results, kept))) as SessionResult[];
    const back = await restoreSessionResults(stored, async (rel) => `/__asset/y/${rel}`);
    expect(back.results).toEqual([
      results[0],
      {
        ...results[1],
        outputAssets: [
          { type: 'image', url: '/__asset/y/scenarios/s1/f_m/asset_0.png' },
          { type: 'image', url: 'https://cdn.example/b.png' },
        ],
      },
      results[2],
      { ...results[3], status: 'failed', error: 'Stopped' },
    ]);
    expect([...back.kept]).toEqual([['/__asset/y/scenarios/s1/f_m/asset_0.png', restoredEntry]]);
  });

  it('keeps the test-case row, sample and judge costs of each result', async () => {
    const cases: RunJob[] = [
      {
        key: 'oa::gpt',
        providerId: 'oa',
        modelId: 'gpt',
        variantId: 'v1',
        status: 'completed',
        outputText: 'Paris',
        rowId: 'r1',
        rowIndex: 4,
        rowValues: { country: 'France' },
        sample: 2,
        judgeUsage: { inputTokens: 11, outputTokens: 3 },
        judgeCostUsd: 0.017,
      },
    ];
    const stored = JSON.parse(JSON.stringify(sessionResults(cases, new Map()))) as SessionResult[];
    const back = await restoreSessionResults(stored, async (rel) => rel);
    expect(back.results).toEqual(cases);
  });

  it('leaves out media whose file is gone and entries that are not results', async () => {
    const back = await restoreSessionResults(
      [
        {
          key: 'a',
          status: 'completed',
          assets: [{ type: 'image', relativePath: 'gone.png' }, 'x', { type: 'audio' }],
        },
        { key: 'b', status: 'running' },
        { status: 'completed' },
        'junk',
        { key: 'c', status: 'failed', error: 3, usage: { inputTokens: 1 }, eval: { passed: 'no' } },
      ],
      async (rel) => {
        throw `Missing file: ${rel}`;
      },
    );
    expect(back.results).toEqual([
      { key: 'a', providerId: '', modelId: '', status: 'completed' },
      { key: 'c', providerId: '', modelId: '', status: 'failed' },
    ]);
    expect(back.kept.size).toBe(0);
    expect((await restoreSessionResults('nope', async (r) => r)).results).toEqual([]);
  });
});

describe('recent session scenario link', () => {
  const form = { name: 'Fox', description: 'd', tags: 'a, b' };
  it.each([
    [
      { id: 's1', form },
      { id: 's1', form },
    ],
    [
      { id: 's1', form: { name: 'Fox' } },
      { id: 's1', form: { name: 'Fox', description: '', tags: '' } },
    ],
    [{ id: '  ', form }, null],
    [{ id: 's1' }, null],
    [null, null],
    ['s1', null],
  ])('%j is read as %j', (v, out) => expect(sessionScenarioOf(v)).toEqual(out));

  it('is kept only while a scenario is loaded', () => {
    expect(sessionScenario('s1', form)).toEqual({ id: 's1', form });
    expect(sessionScenario(null, form)).toBeNull();
  });
});
