import { describe, expect, it } from 'vitest';
import { LAB_TOOLBAR, labPress, labRunMetadata, signInPromptText, toolbarEnabled } from './toolbar';

describe('lab toolbar', () => {
  it('has five buttons in order with their operations and colours', () => {
    expect(LAB_TOOLBAR.map((b) => [b.label, b.operation, b.severity])).toEqual([
      ['Compose', 'metaprompt', 'help'],
      ['Optimize', 'optimize', 'info'],
      ['Coach', 'coach', 'info'],
      ['Translate', 'translate-syntax', 'info'],
      ['Variations', 'vary', 'help'],
    ]);
  });

  it.each<[string, string, boolean]>([
    ['Compose', '', true],
    ['Coach', '  ', false],
    ['Coach', 'x', true],
    ['Variations', '\n', false],
  ])('%s with editor text %j enabled=%s', (label, text, want) => {
    const button = LAB_TOOLBAR.find((b) => b.label === label)!;
    expect(toolbarEnabled(button, text)).toBe(want);
  });

  it('gates the usage event and words the sign-in prompt', () => {
    expect(labRunMetadata('coach', false)).toEqual({ operation: 'coach', gate: 'blocked' });
    expect(labRunMetadata('vary', true)).toEqual({ operation: 'vary', gate: 'allowed' });
    expect(signInPromptText('coach')).toBe(
      "Sign in to your Lumora account to use the coach feature. Your browser will open the login page; come back here when you're done.",
    );
    expect(signInPromptText(null)).toContain('use the Lab Assistant feature.');
  });
});

describe('labPress', () => {
  const coach = LAB_TOOLBAR.find((b) => b.label === 'Coach')!;
  it.each([
    [false, false, { open: 'sign-in', operation: 'coach', metadata: { operation: 'coach', gate: 'blocked' } }],
    [true, false, { open: 'dialog', dialog: 'coach', metadata: { operation: 'coach', gate: 'allowed' } }],
    [false, true, { open: 'dialog', dialog: 'coach', metadata: { operation: 'coach', gate: 'local' } }],
    [true, true, { open: 'dialog', dialog: 'coach', metadata: { operation: 'coach', gate: 'local' } }],
  ])('signed in %s, on a saved model %s', (signedIn, onModel, want) => {
    expect(labPress(coach, signedIn, onModel)).toEqual(want);
  });
});
