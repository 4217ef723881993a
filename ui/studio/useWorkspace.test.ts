// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { detectPlaceholders, SCAN_AT_ONCE_CHARS, SCAN_PAUSE_MS } from '../run/placeholders';
import { useWorkspace, type Workspace } from './useWorkspace';

vi.mock('../run/placeholders', async (original) => {
  const real = await original<typeof import('../run/placeholders')>();
  return { ...real, detectPlaceholders: vi.fn(real.detectPlaceholders) };
});

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let ws: Workspace;

function Probe() {
  ws = useWorkspace([], () => {});
  return null;
}

beforeEach(async () => {
  vi.useFakeTimers();
  root = createRoot(document.createElement('div'));
  await act(async () => root.render(createElement(Probe)));
  vi.mocked(detectPlaceholders).mockClear();
});

afterEach(async () => {
  await act(async () => root.unmount());
  vi.useRealTimers();
});

async function typeKeys(base: string, keys: number) {
  for (let i = 1; i <= keys; i++) {
    await act(async () => ws.setEditor(base + 'x'.repeat(i)));
    await act(async () => vi.advanceTimersByTime(50));
  }
}

describe('placeholder scan while typing', () => {
  it.each([
    ['a short text on every key', 'Hello {{name}} ', 10, 10],
    ['a long text once typing pauses', 'Hello {{name}} ' + 'y'.repeat(SCAN_AT_ONCE_CHARS), 10, 1],
  ])('scans %s', async (_, base, keys, scans) => {
    await typeKeys(base, keys);
    await act(async () => vi.advanceTimersByTime(SCAN_PAUSE_MS));
    expect(vi.mocked(detectPlaceholders)).toHaveBeenCalledTimes(scans);
    expect(ws.names).toEqual(['name']);
    expect(ws.data.values).toEqual({ name: '' });
  });

  it('saves names typed just now, before the pause ends', async () => {
    const long = 'y'.repeat(SCAN_AT_ONCE_CHARS) + ' {{late}}';
    await act(async () => ws.setEditor(long));
    expect(ws.names).toEqual([]);
    expect(ws.buildState().promptParameters).toEqual({ late: '' });
  });
});
