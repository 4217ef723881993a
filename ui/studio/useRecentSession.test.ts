// @vitest-environment jsdom
import { act, createElement, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../core/bridge';
import type { WorkspaceData } from '../run/studioState';
import { useRecentSession, type SessionParts } from './useRecentSession';
import { EMPTY_WORKSPACE } from './useWorkspace';

vi.mock('../core/bridge', () => ({ invoke: vi.fn(async () => null), errorText: String }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const parts: SessionParts = { scenario: null, results: [], kept: () => new Map() };
const restore = () => {};

let root: Root;
let setEditor: (text: string) => void;

function Probe() {
  const [data, setData] = useState<WorkspaceData>(EMPTY_WORKSPACE);
  useRecentSession(data, setData, parts, restore);
  setEditor = (editor) => setData((d) => ({ ...d, variants: { ...d.variants, editor } }));
  return null;
}

const saves = () => vi.mocked(invoke).mock.calls.filter(([cmd]) => cmd === 'recent_session_save');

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
