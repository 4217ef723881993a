// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LabAssistantOutcome } from '../model/outcome';
import LabDialogs, { type LabDialogsProps } from './LabDialogs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(async () => {
  await act(async () => root.unmount());
  document.body.innerHTML = '';
});

function props(over: Partial<LabDialogsProps>, outcomes: LabAssistantOutcome[]) {
  const run = vi.fn(async () => outcomes.shift() ?? { kind: 'error' as const, message: 'no outcome scripted' });
  const p: LabDialogsProps = {
    open: null,
    onClose: vi.fn(),
    editorText: 'Base prompt',
    selectedKeys: ['p1::gpt-4o'],
    providers: [{ id: 'p1', name: 'OA', provider_kind: 'openai', has_api_key: true }],
    onApply: vi.fn(),
    onAddVariants: vi.fn(),
    onOutcome: vi.fn(),
    run,
    runWith: 'cloud',
    runWithOptions: [
      { label: 'Lumora cloud', value: 'cloud' },
      { label: 'Qwen (Local)', value: 'p2::qwen' },
    ],
    onRunWith: vi.fn(),
    ...over,
  };
  return p;
}

async function render(p: LabDialogsProps) {
  await act(async () => root.render(createElement(LabDialogs, p)));
}

function button(label: string): HTMLButtonElement {
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error(`no button "${label}" in: ${document.body.textContent}`);
  return b;
}

async function click(label: string) {
  await act(async () => button(label).click());
}

async function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const text = () => document.body.textContent ?? '';

describe('lab dialogs', () => {
  it('Compose keeps a 422 in its error box, then applies a proposal and closes', async () => {
    const p = props({ open: 'compose' }, [
      { kind: 'error', status: 422, message: 'Prompt too long', code: 'TOO_LONG' },
      {
        kind: 'success',
        operation: 'metaprompt',
        result: { perModelPrompts: [{ modelCode: 'p1::gpt-4o', prompt: 'Composed', rationale: 'Clear' }] },
      },
    ]);
    await render(p);
    expect(text()).toContain('Will generate one variant for each of: OA::gpt-4o');
    expect(button('✨ Generate prompt').disabled).toBe(true);
    const task = document.querySelector<HTMLTextAreaElement>('#lab-compose-task')!;
    expect(task.placeholder).toBe('e.g. Summarise a news article into 3 bullet points, with citations.');
    await type(task, 'Summarise news');
    await click('✨ Generate prompt');
    expect(p.run).toHaveBeenCalledWith('metaprompt', {
      taskDescription: 'Summarise news',
      targetModels: ['OA::gpt-4o'],
      constraints: { outputFormat: 'text' },
    });
    expect(document.querySelector('.labErrorBox')?.textContent).toBe('Prompt too long');
    expect(p.onOutcome).toHaveBeenCalledTimes(1);
    expect(p.onClose).not.toHaveBeenCalled();

    await click('✨ Generate prompt');
    expect(text()).toContain('Why this works: Clear');
    await click('Apply to editor');
    expect(p.onApply).toHaveBeenCalledWith('Composed');
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it('Coach runs on opening and stays open after applying', async () => {
    const p = props({ open: 'coach' }, [
      {
        kind: 'success',
        operation: 'coach',
        result: {
          suggestions: [
            { title: 'Tighten', rewrittenPrompt: 'Better' },
            { title: 'Note', diff: '+x' },
          ],
        },
      },
    ]);
    await render(p);
    expect(p.run).toHaveBeenCalledWith('coach', { currentPrompt: 'Base prompt', currentModel: 'p1::gpt-4o' });
    expect(text()).toContain('2 suggestions:');
    await click('Apply this suggestion');
    expect(p.onApply).toHaveBeenCalledWith('Better');
    expect(p.onClose).not.toHaveBeenCalled();
  });

  it('an unauthenticated outcome goes to the handler and closes the dialog', async () => {
    const p = props({ open: 'translate' }, [{ kind: 'unauthenticated' }]);
    await render(p);
    await click('✨ Translate');
    expect(p.run).toHaveBeenCalledWith('translate-syntax', {
      currentPrompt: 'Base prompt',
      fromProvider: 'anthropic',
      toProvider: 'openai',
    });
    expect(p.onOutcome).toHaveBeenCalledWith({ kind: 'unauthenticated' }, 'translate-syntax');
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it('Variations counts described rows and stops at five', async () => {
    const p = props({ open: 'variations' }, []);
    await render(p);
    expect(button('✨ Generate variants').disabled).toBe(true);
    for (let i = 0; i < 6; i++) if (!button('Add variation').disabled) await click('Add variation');
    expect(document.querySelectorAll('.labRow').length).toBe(5);
    const names = document.querySelectorAll<HTMLInputElement>('.labRow input');
    const notes = document.querySelectorAll<HTMLTextAreaElement>('.labRow textarea');
    await type(names[0], 'sci');
    await type(notes[0], 'more scientific');
    await type(names[1], 'named only');
    expect(text()).toContain('1 of 5 variations described');
    expect(button('✨ Generate 1 variant').disabled).toBe(false);
  });

  it('Optimize opens in cohort mode with several models and keeps "accuracy"', async () => {
    const p = props({ open: 'optimize', selectedKeys: ['p1::a', 'p1::b', 'p1::c'] }, []);
    await render(p);
    expect(text()).toContain('Robust across all selected models');
    expect(text()).toContain('Cohort (3)');
    await click('Accuracy');
    expect(document.querySelector('.labChipOn')?.textContent).toBe('Accuracy');
  });

  it('an answer that arrives after closing is dropped', async () => {
    let answer: (o: LabAssistantOutcome) => void = () => {};
    const p = props({ open: 'compose' }, []);
    p.run = vi.fn(() => new Promise<LabAssistantOutcome>((resolve) => (answer = resolve)));
    await render(p);
    await type(document.querySelector<HTMLTextAreaElement>('#lab-compose-task')!, 'Task');
    await click('✨ Generate prompt');
    expect(button('Generating…').disabled).toBe(true);
    await act(async () => document.querySelector<HTMLElement>('.p-dialog-header-close')!.click());
    await render({ ...p, open: null });
    await act(async () => answer({ kind: 'success', operation: 'metaprompt', result: { prompt: 'Late' } }));
    await render({ ...p, open: 'compose' });
    expect(text()).toContain('Describe the task');
    expect(text()).not.toContain('Late');
    expect(document.querySelector<HTMLTextAreaElement>('#lab-compose-task')!.value).toBe('');
  });

  it('Variations adds one variant per generated prompt and closes', async () => {
    const p = props({ open: 'variations' }, [
      {
        kind: 'success',
        operation: 'vary',
        result: {
          variants: [
            { name: 'sci', prompt: 'Scientific' },
            { name: 'casual', prompt: 'Casual' },
            { name: 'blank', prompt: '' },
          ],
        },
      },
    ]);
    await render(p);
    await type(document.querySelector<HTMLInputElement>('.labRow input')!, 'sci');
    await type(document.querySelector<HTMLTextAreaElement>('.labRow textarea')!, 'more scientific');
    await click('✨ Generate 1 variant');
    await click('Add as variants');
    expect(p.onAddVariants).toHaveBeenCalledWith([
      { label: 'sci', text: 'Scientific' },
      { label: 'casual', text: 'Casual' },
    ]);
    expect(p.onApply).not.toHaveBeenCalled();
    expect(p.onClose).toHaveBeenCalledTimes(1);
  });

  it('Coach adds only suggestions that carry a rewritten prompt', async () => {
    const p = props({ open: 'coach' }, [
      {
        kind: 'success',
        operation: 'coach',
        result: {
          suggestions: [
            { title: 'Tighten', rewrittenPrompt: 'Better' },
            { title: 'Note', diff: '+x' },
            { prompt: 'Shorter' },
          ],
        },
      },
    ]);
    await render(p);
    await click('Add as variants');
    expect(p.onAddVariants).toHaveBeenCalledWith([
      { label: 'Tighten', text: 'Better' },
      { label: undefined, text: 'Shorter' },
    ]);
  });

  it('shows the Run with choice and reviews again in Coach when it changes', async () => {
    const ok: LabAssistantOutcome = { kind: 'success', operation: 'coach', result: {} };
    const p = props({ open: 'coach' }, [ok, ok]);
    await render(p);
    expect(p.run).toHaveBeenCalledTimes(1);
    expect(document.querySelector('#lab-coach-run-with')).not.toBeNull();
    expect(text()).toContain('Run with');
    expect(text()).toContain('No suggestions returned. Your prompt looks solid as-is.');
    await render({ ...p, runWith: 'p2::qwen' });
    expect(p.run).toHaveBeenCalledTimes(2);
  });
});
