// @vitest-environment jsdom
import { act, createElement, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useToast, type ToastMessage } from './toast';
import { ToastArea } from './ToastArea';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;

beforeEach(() => {
  vi.useFakeTimers();
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

function Shows({ message }: { message: ToastMessage }) {
  const toast = useToast();
  useEffect(() => toast(message), [toast, message]);
  return null;
}

async function showUndo(life?: number) {
  const run = vi.fn();
  const expire = vi.fn();
  const message: ToastMessage = {
    severity: 'info',
    summary: 'Scenario',
    detail: 'Deleted.',
    life,
    action: { label: 'Undo', run, expire },
  };
  await act(async () => root.render(createElement(ToastArea, null, createElement(Shows, { message }))));
  return { run, expire };
}

const undo = () => [...document.querySelectorAll('button')].find((b) => b.textContent === 'Undo');

describe('an action toast', () => {
  it('runs its action, and never its expiry, when the action is taken', async () => {
    const { run, expire } = await showUndo();
    await act(async () => undo()!.click());
    expect(run).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(20_000));
    await act(async () => root.unmount());
    expect(expire).not.toHaveBeenCalled();
  });

  it('runs its expiry once when its time runs out', async () => {
    const { run, expire } = await showUndo(500);
    await act(async () => vi.advanceTimersByTime(499));
    expect(expire).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(expire).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
    expect(expire).toHaveBeenCalledTimes(1);
    expect(run).not.toHaveBeenCalled();
  });

  it('runs its expiry when the view holding it goes away', async () => {
    const { expire } = await showUndo();
    await act(async () => root.unmount());
    expect(expire).toHaveBeenCalledTimes(1);
  });
});
