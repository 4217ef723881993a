// @vitest-environment jsdom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import SignInPrompt from './SignInPrompt';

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

function button(label: string): HTMLButtonElement {
  const b = [...document.querySelectorAll('button')].find((x) => x.textContent?.trim() === label);
  if (!b) throw new Error(`no button "${label}" in: ${document.body.textContent}`);
  return b;
}

/** A sign-in the test ends when it likes. */
function pendingSignIn() {
  let end = () => {};
  const signIn = vi.fn(() => new Promise<void>((resolve) => (end = resolve)));
  return { signIn, end: () => act(async () => end()) };
}

describe('sign-in prompt', () => {
  it('names the refused operation, and closes only once the sign-in has ended', async () => {
    const { signIn, end } = pendingSignIn();
    const onClose = vi.fn();
    await act(async () => root.render(createElement(SignInPrompt, { operation: 'coach', onClose, signIn })));
    expect(document.body.textContent).toContain(
      "Sign in to your Lumora account to use the coach feature. Your browser will open the login page; come back here when you're done.",
    );
    expect(document.body.textContent).toContain('Blocked operation: coach');

    await act(async () => button('Sign in').click());
    expect(signIn).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
    await end();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('without an operation speaks of Lab Assistant and shows no blocked line', async () => {
    const { signIn } = pendingSignIn();
    await act(async () => root.render(createElement(SignInPrompt, { operation: null, onClose: vi.fn(), signIn })));
    expect(document.body.textContent).toContain('to use the Lab Assistant feature.');
    expect(document.body.textContent).not.toContain('Blocked operation');
  });

  it('a prompt closed with Maybe later is not closed again when its sign-in ends later', async () => {
    const { signIn, end } = pendingSignIn();
    const onClose = vi.fn();
    await act(async () => root.render(createElement(SignInPrompt, { operation: 'vary', onClose, signIn })));
    await act(async () => button('Sign in').click());
    await act(async () => button('Maybe later').click());
    expect(onClose).toHaveBeenCalledTimes(1);
    await act(async () => root.render(createElement('div')));
    await end();
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('offers the saved text models as the way without signing in, when there are any', async () => {
    const { signIn } = pendingSignIn();
    const onUseModel = vi.fn();
    await act(async () =>
      root.render(createElement(SignInPrompt, { operation: 'coach', onClose: vi.fn(), signIn, onUseModel })),
    );
    expect(document.body.textContent).not.toContain('saved models');

    const models = [
      { label: 'Qwen (Local)', value: 'p2::qwen' },
      { label: 'Llama (Box)', value: 'p3::llama' },
    ];
    await act(async () =>
      root.render(createElement(SignInPrompt, { operation: 'coach', onClose: vi.fn(), signIn, models, onUseModel })),
    );
    expect(document.body.textContent).toContain('Or run it with one of your saved models:');
    await act(async () => button('Use this model').click());
    expect(onUseModel).toHaveBeenCalledWith('p2::qwen');
    expect(signIn).not.toHaveBeenCalled();
  });
});
