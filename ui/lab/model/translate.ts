// Translate: the prompt moved to another provider's prompt style.
import { filled, isObject, type JsonObject, type LabRequest } from './answer';

/** Prompt-style targets, not provider records: "meta" has no provider kind of its own. */
export const PROVIDER_STYLES: ReadonlyArray<{ value: string; label: string }> = [
  { value: 'anthropic', label: 'Anthropic (Claude)' },
  { value: 'openai', label: 'OpenAI (GPT)' },
  { value: 'google', label: 'Google (Gemini)' },
  { value: 'mistral', label: 'Mistral' },
  { value: 'cohere', label: 'Cohere' },
  { value: 'xai', label: 'xAI (Grok)' },
  { value: 'deepseek', label: 'DeepSeek' },
  { value: 'meta', label: 'Meta (Llama)' },
];

export const DEFAULT_FROM = 'anthropic';
export const DEFAULT_TO = 'openai';

export const TRANSLATE_EMPTY = 'Lab Assistant did not return a translated prompt.';
export const TRANSLATE_FAILED = 'Translation failed.';

export function translateRequest(editorText: string, from: string, to: string): LabRequest {
  return { operation: 'translate-syntax', input: { currentPrompt: editorText, fromProvider: from, toProvider: to } };
}

export function translateReady(editorText: string, from: string, to: string, busy: boolean): boolean {
  return editorText.trim() !== '' && from !== to && !busy;
}

/** The first non-empty of: the target's member of perModelVariants, translatedPrompt, the matching or else first entry of variants. */
export function translatedText(result: JsonObject, target: string): string | null {
  const perModel = isObject(result.perModelVariants) ? filled(result.perModelVariants[target]) : undefined;
  if (perModel) return perModel;
  const direct = filled(result.translatedPrompt);
  if (direct) return direct;
  if (!Array.isArray(result.variants)) return null;
  const entries = result.variants.filter(isObject);
  const matching = entries.find((e) => e.toProvider === target);
  return (matching ? filled(matching.prompt) : undefined) ?? filled(entries[0]?.prompt) ?? null;
}
