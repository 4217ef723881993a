import type { ProviderDto, ProviderFamily, ProviderKindOption } from './types';

/** Used when the native list cannot be had. */
export const FALLBACK_KINDS: ProviderKindOption[] = [
  { id: 'openai', label: 'OpenAI', family: 'openai-compatible', batch: true },
  { id: 'openrouter', label: 'OpenRouter', family: 'openai-compatible', batch: true },
  { id: 'anthropic', label: 'Anthropic', family: 'anthropic', batch: true },
  { id: 'google', label: 'Google (Gemini)', family: 'gemini', batch: true },
  { id: 'fal', label: 'fal.ai', family: 'fal' },
];

/**
 * The family of a kind. A list still loading, or one from a host that names no families, leaves
 * the decision to the built-in list rather than to a guess from the kind's name.
 */
export function familyOf(kinds: readonly ProviderKindOption[], kind: string): ProviderFamily | undefined {
  return kinds.find((k) => k.id === kind)?.family ?? FALLBACK_KINDS.find((k) => k.id === kind)?.family;
}

export function familyOfProvider(
  providers: readonly ProviderDto[],
  kinds: readonly ProviderKindOption[],
  providerId: string,
): ProviderFamily | undefined {
  const kind = providers.find((p) => p.id === providerId)?.provider_kind;
  return kind === undefined ? undefined : familyOf(kinds, kind);
}

/** The media family: its models take picked files as input fields and answer with media addresses. */
export function isMediaFamily(family: ProviderFamily | undefined): boolean {
  return family === 'fal';
}
