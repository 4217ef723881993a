import type { ModelRow, ProviderDto } from './types';

const SEP = '::';

export function modelKey(providerId: string, modelId: string): string {
  return providerId + SEP + modelId;
}

/** The model id may itself contain "::", so only the first separator splits. */
export function parseModelKey(key: string): { providerId: string; modelId: string } {
  const at = key.indexOf(SEP);
  if (at < 0) throw new Error('Invalid model key: ' + key);
  return { providerId: key.slice(0, at), modelId: key.slice(at + SEP.length) };
}

/** The provider's name, or its id when no provider has that id or its name is blank. */
export function providerLabel(providerId: string, providers: readonly ProviderDto[]): string {
  return providers.find((p) => p.id === providerId)?.name.trim() || providerId;
}

export function modelLabel(key: string, providers: readonly ProviderDto[]): string {
  let parsed;
  try {
    parsed = parseModelKey(key);
  } catch {
    return key;
  }
  return providerLabel(parsed.providerId, providers) + SEP + parsed.modelId;
}

export function catalogRowLabel(row: ModelRow): string {
  const id = (row.id ?? '').trim();
  const name = (row.name ? row.name : (row.id ?? '')).trim();
  if (!id || id === name) return name;
  return `${name} (${id})`;
}
