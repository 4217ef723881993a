import { describe, expect, it } from 'vitest';
import type { SavedModel } from '../../lib/types';
import { effectiveRunWith, RUN_WITH_CLOUD, runsOnModel, runWithOptions } from './runWith';
import { testModel } from '../../lib/testModels';

const saved = (providerId: string, modelId: string, modality: string, displayName = modelId): SavedModel =>
  testModel(modelId, { id: `${providerId}-${modelId}`, providerId, modality, displayName });
const providers = [
  { id: 'p1', name: 'Local box', provider_kind: 'openai_compatible', has_api_key: false },
  { id: 'p2', name: 'fal', provider_kind: 'fal', has_api_key: true },
];

describe('the Run with choice', () => {
  const options = runWithOptions(
    [saved('p1', 'qwen', 'text', 'Qwen 7B'), saved('p2', 'flux', 'image'), saved('gone', 'x', 'text', '  ')],
    providers,
  );

  it('offers the cloud first, then only saved text models', () => {
    expect(options).toEqual([
      { label: 'Lumora cloud', value: 'cloud' },
      { label: 'Qwen 7B (Local box)', value: 'p1::qwen' },
      { label: 'x (gone)', value: 'gone::x' },
    ]);
  });

  it.each<[string | null, string]>([
    [null, RUN_WITH_CLOUD],
    ['', RUN_WITH_CLOUD],
    ['cloud', RUN_WITH_CLOUD],
    ['p1::qwen', 'p1::qwen'],
    ['p2::flux', RUN_WITH_CLOUD],
    ['p9::removed', RUN_WITH_CLOUD],
  ])('stored %j runs with %j', (stored, want) => {
    expect(effectiveRunWith(stored, options)).toBe(want);
    expect(runsOnModel(effectiveRunWith(stored, options))).toBe(want !== RUN_WITH_CLOUD);
  });
});
