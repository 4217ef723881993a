import { describe, expect, it } from 'vitest';
import type { SavedModel } from '../lib/types';
import {
  displayNameFor,
  kindLabel,
  modelsOfProvider,
  pickerOptions,
  providerMatches,
  providerMeta,
  takesBaseUrl,
  removeProviderMessage,
  savedModelMatches,
  withoutProvider,
} from './library';
import { testModel } from '../lib/testModels';

const providers = [{ id: 'p1', name: 'Work', provider_kind: 'anthropic', has_api_key: true }];
const model = (modelId: string, modality: string, displayName = modelId): SavedModel =>
  testModel(modelId, { providerId: 'p1', modality, displayName });

describe('provider and model lists', () => {
  it('labels and filters providers by name or kind label', () => {
    expect(kindLabel([], 'xai')).toBe('xai');
    expect(
      providerMatches(providers[0], [{ id: 'anthropic', label: 'Anthropic', family: 'anthropic' }], ' ANTHRO '),
    ).toBe(true);
    expect(providerMatches(providers[0], [], 'zzz')).toBe(false);
  });

  it.each([
    ['image', 'flux', true],
    ['work', 'gpt', true],
    ['p1::gp', 'gpt', true],
    ['sonnet', 'gpt', false],
  ])('search %s matches %s: %s', (search, id, hit) => {
    const m = id === 'flux' ? model('flux', 'image') : model(id, 'text');
    expect(savedModelMatches(m, providers, search)).toBe(hit);
  });

  it('names saved models from the catalogue and keeps the edited id choosable', () => {
    const rows = [
      { id: 'a', name: 'Alpha' },
      { id: 'b', name: '' },
    ];
    expect(displayNameFor(rows, 'a')).toBe('Alpha');
    expect(displayNameFor(rows, 'b')).toBe('b');
    expect(displayNameFor([], ' c ')).toBe('c');
    expect(pickerOptions(rows, 'gone', model('gone', 'text', 'Old name'))[0]).toEqual({
      label: 'Old name (gone)',
      value: 'gone',
    });
    expect(pickerOptions(rows, 'a').map((o) => o.label)).toEqual(['Alpha (a)', 'b']);
  });
});

describe('custom endpoints', () => {
  const kinds = [
    { id: 'openai', label: 'OpenAI', family: 'openai-compatible' as const },
    { id: 'openai_compatible', label: 'OpenAI-compatible (custom URL)', family: 'openai-compatible' as const },
  ];
  const local = {
    id: 'p2',
    name: 'Lab box',
    provider_kind: 'openai_compatible',
    has_api_key: false,
    base_url: 'http://10.0.0.5:8000/v1',
  };

  it.each([
    ['openai_compatible', true],
    [' openai_compatible ', true],
    ['openai', false],
    ['OpenAI_Compatible', false],
    ['', false],
  ])('kind %j takes a base URL: %s', (kind, takes) => {
    expect(takesBaseUrl(kind)).toBe(takes);
  });

  it('shows the base URL between the kind and the key state, and only when there is one', () => {
    expect(providerMeta(local, kinds)).toBe('OpenAI-compatible (custom URL) · http://10.0.0.5:8000/v1 · no key');
    expect(providerMeta({ ...providers[0], provider_kind: 'openai', base_url: null }, kinds)).toBe(
      'OpenAI · key stored',
    );
  });

  it('finds a provider by its base URL', () => {
    expect(providerMatches(local, kinds, '10.0.0.5')).toBe(true);
    expect(providerMatches(providers[0], kinds, '10.0.0.5')).toBe(false);
  });
});

describe('removing a provider', () => {
  it.each([
    [0, 'Remove the provider "Work"? It has no saved models.'],
    [1, 'Remove the provider "Work"? Its 1 saved model is removed with it.'],
    [3, 'Remove the provider "Work"? Its 3 saved models are removed with it.'],
  ])('with %i saved models asks: %s', (count, text) => {
    expect(removeProviderMessage('Work', count)).toBe(text);
  });

  it("counts only that provider's models and drops only its keys from a selection", () => {
    const other = { ...model('gpt', 'text'), id: 'x', providerId: 'p10' };
    expect(modelsOfProvider([model('a', 'text'), model('b', 'image'), other], 'p1')).toBe(2);
    expect(withoutProvider(['p1::a', 'p10::gpt', 'p1::b::c', 'p2::p1::x'], 'p1')).toEqual(['p10::gpt', 'p2::p1::x']);
  });
});
