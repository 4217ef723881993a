// @vitest-environment jsdom
import { act, createElement, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../core/bridge';
import type { WorkspaceData } from '../run/studioState';
import { SESSION_TABLE, useRecentSession, type SessionParts } from './useRecentSession';
import { EMPTY_WORKSPACE } from './useWorkspace';

vi.mock('../core/bridge', () => ({ invoke: vi.fn(async () => null), errorText: String }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const parts: SessionParts = { scenario: null, results: [], kept: () => new Map() };
const restore = () => {};

let root: Root;
let setEditor: (text: string) => void;
let setCases: (rows: number, text?: string) => void;

function Probe() {
  const [data, setData] = useState<WorkspaceData>(EMPTY_WORKSPACE);
  useRecentSession(data, setData, parts, restore);
  setEditor = (editor) => setData((d) => ({ ...d, variants: { ...d.variants, editor } }));
  setCases = (n, text = 'x') =>
    setData((d) => ({
      ...d,
      cases: { columns: ['q'], rows: Array.from({ length: n }, (_, i) => ({ id: `r${i + 1}`, values: { q: text } })) },
    }));
  return null;
}

const saves = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'recent_session_save');
const writes = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'write_bytes_to_downloads');
const lastPayload = () => (saves().at(-1) as [string, { payload: Record<string, unknown> }])[1].payload;

beforeEach(async () => {
  vi.useFakeTimers();
  vi.mocked(invoke).mockClear();
  root = createRoot(document.createElement('div'));
  await act(async () => root.render(createElement(Probe)));
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

describe('recent session while typing', () => {
  it('is saved once, with the last text, after typing stops', async () => {
    const prompt = 'long prompt '.repeat(100_000);
    for (let i = 1; i <= 20; i++) {
      await act(async () => setEditor(prompt + i));
      await act(async () => vi.advanceTimersByTime(300));
    }
    expect(saves()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(1200));
    expect(saves()).toHaveLength(1);
    const [, args] = saves()[0] as [string, { payload: { prompt: string } }];
    expect(args.payload.prompt).toBe(prompt + 20);
  });
});

describe('recent session with a test-case table', () => {
  it('keeps a small table inline and a large one in its own file, written again only when it changes', async () => {
    await act(async () => setCases(3));
    await act(async () => vi.advanceTimersByTime(1200));
    expect(lastPayload().testCases).toMatchObject({ columns: ['q'], rows: { length: 3, 0: { values: { q: 'x' } } } });
    expect(writes()).toHaveLength(0);

    await act(async () => setCases(500));
    await act(async () => vi.advanceTimersByTime(1200));
    expect(lastPayload().testCases).toEqual({ file: SESSION_TABLE, rowCount: 500, columns: ['q'] });
    expect(writes()).toHaveLength(1);
    const [, args] = writes()[0] as [string, { relativePath: string; bytes: Uint8Array }];
    expect(args.relativePath).toBe(SESSION_TABLE);
    expect(JSON.parse(new TextDecoder().decode(args.bytes)).rows).toHaveLength(500);

    await act(async () => setEditor('only the prompt changed'));
    await act(async () => vi.advanceTimersByTime(1200));
    expect(saves()).toHaveLength(3);
    expect(writes()).toHaveLength(1);

    await act(async () => setCases(500, 'y'));
    await act(async () => vi.advanceTimersByTime(1200));
    expect(writes()).toHaveLength(2);
  });
});
