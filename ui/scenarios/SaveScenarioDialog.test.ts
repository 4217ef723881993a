// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import SaveScenarioDialog from './SaveScenarioDialog';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;

beforeEach(() => {
  const host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  document.body.innerHTML = '';
});

async function open(over: { editorBlank?: boolean; saving?: boolean } = {}) {
  const onSave = vi.fn();
  const props = {
    form: { name: 'Fox', description: '', tags: '' },
    saving: false,
    editorBlank: false,
    onForm: vi.fn(),
    onSave,
    onClose: vi.fn(),
    ...over,
  };
  await act(async () => root.render(createElement(SaveScenarioDialog, props)));
  return onSave;
}

function press(id: string, key: string) {
  const input = document.getElementById(id);
  if (!input) throw new Error(`no #${id}`);
  act(() => {
    input.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  });
}

describe('Save Scenario dialog', () => {
  it.each([
    ['scenario-name', 'Enter', {}, 1],
    ['scenario-tags', 'Enter', {}, 1],
    ['scenario-name', 'a', {}, 0],
    ['scenario-name', 'Enter', { editorBlank: true }, 0],
    ['scenario-name', 'Enter', { saving: true }, 0],
  ])('%s, key %s, %j: saves %i time(s)', async (id, key, over, times) => {
    const onSave = await open(over);
    press(id, key);
    expect(onSave).toHaveBeenCalledTimes(times);
  });
});
