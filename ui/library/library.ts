import { catalogRowLabel, modelKey } from '../lib/modelKey';
import { modalityLabel } from '../lib/profiles';
import type { ModelRow, ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';

export function kindLabel(kinds: readonly ProviderKindOption[], kind: string): string {
  return kinds.find((k) => k.id === kind)?.label ?? kind;
}

/** The kind whose server the user names by its base URL; its key is optional. */
export const CUSTOM_ENDPOINT_KIND = 'openai_compatible';

export function takesBaseUrl(kind: string): boolean {
  return kind.trim() === CUSTOM_ENDPOINT_KIND;
}

/** The line under a provider's name: its kind, its own base URL when it has one, and whether a key is stored. */
export function providerMeta(p: ProviderDto, kinds: readonly ProviderKindOption[]): string {
  const parts = [kindLabel(kinds, p.provider_kind)];
  if (p.base_url) parts.push(p.base_url);
  parts.push(p.has_api_key ? 'key stored' : 'no key');
  return parts.join(' · ');
}

export function providerMatches(p: ProviderDto, kinds: readonly ProviderKindOption[], filter: string): boolean {
  const f = filter.trim().toLowerCase();
  return [p.name, kindLabel(kinds, p.provider_kind), p.base_url ?? ''].some((t) => t.toLowerCase().includes(f));
}

export function savedModelMatches(m: SavedModel, providers: readonly ProviderDto[], search: string): boolean {
  const s = search.trim().toLowerCase();
  if (!s) return true;
  const providerName = providers.find((p) => p.id === m.providerId)?.name ?? m.providerId;
  return [m.displayName, modelKey(m.providerId, m.modelId), providerName, modalityLabel(m.modality)].some((t) =>
    t.toLowerCase().includes(s),
  );
}

export function displayNameFor(rows: readonly ModelRow[], modelId: string): string {
  const row = rows.find((r) => r.id === modelId);
  return (row && row.name ? row.name : modelId).trim();
}

export interface PickerOption {
  label: string;
  value: string;
}

/** Keeps an edited model choosable before (or without) the catalogue listing it. */
export function pickerOptions(rows: readonly ModelRow[], modelId: string | null, edited?: SavedModel): PickerOption[] {
  const options = rows.map((r) => ({ label: catalogRowLabel(r), value: r.id }));
  if (modelId && !rows.some((r) => r.id === modelId)) {
    const name = edited && edited.modelId === modelId ? edited.displayName : modelId;
    options.unshift({ label: catalogRowLabel({ id: modelId, name }), value: modelId });
  }
  return options;
}

export const EMPTY_CATALOG =
  'Provider responded with an empty model list. Verify the API key in Settings and that the account has access to any models.';

export function modelsOfProvider(saved: readonly SavedModel[], providerId: string): number {
  return saved.filter((m) => m.providerId === providerId).length;
}

/** The question asked before a provider goes: its saved models go with it. */
export function removeProviderMessage(name: string, models: number): string {
  const which =
    models === 0
      ? 'It has no saved models.'
      : models === 1
        ? 'Its 1 saved model is removed with it.'
        : `Its ${models} saved models are removed with it.`;
  return `Remove the provider "${name}"? ${which}`;
}

/** Model keys name their provider first, so a removed provider's keys are found by that prefix. */
export function withoutProvider(keys: readonly string[], providerId: string): string[] {
  return keys.filter((k) => !k.startsWith(`${providerId}::`));
}
