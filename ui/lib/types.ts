export interface ProviderDto {
  id: string;
  name: string;
  provider_kind: string;
  has_api_key: boolean;
  created_at?: string;
  updated_at?: string;
  /** Absent from a core that predates the limits; the dialog shows the defaults then. */
  max_parallel_requests?: number;
  max_attempts?: number;
  /** The address of a server the user names (the custom OpenAI-compatible kind); null for other kinds. */
  base_url?: string | null;
}

/** How a kind's requests are shaped: the adapter family the native side sends them through. */
export type ProviderFamily = 'openai-compatible' | 'anthropic' | 'gemini' | 'cohere' | 'fal';

export interface ProviderKindOption {
  id: string;
  label: string;
  family: ProviderFamily;
  /** The provider has a batch service the native side speaks. */
  batch?: boolean;
}

export interface SavedModel {
  id: string;
  providerId: string;
  modelId: string;
  displayName: string;
  modality: string;
  referenceImage: boolean;
  referenceAudio: boolean;
  acceptsFileAttachments: boolean;
  /** USD per million tokens; null when no price is known. */
  inputPricePerMTok?: number | null;
  outputPricePerMTok?: number | null;
  createdAt?: string;
  updatedAt?: string;
}

export interface ModelRow {
  id: string;
  name: string;
  /** USD per million tokens, when the provider's listing publishes prices. */
  inputPricePerMTok?: number;
  outputPricePerMTok?: number;
}

export type AssetType = 'image' | 'video' | 'audio' | 'file';

export interface OutputAsset {
  type: AssetType;
  url: string;
}

export interface ChatResult {
  text: string;
  latency_ms: number;
  fal_raw_json?: string;
  usage?: { inputTokens: number; outputTokens: number };
  /** Streamed replies: milliseconds from sending to the first text; absent when no text came. */
  firstTokenMs?: number;
}

/** A picked local file, held in memory until a run encodes it. */
export interface LocalFile {
  name: string;
  type: string;
  bytes: Uint8Array;
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };

export function isJsonObject(v: unknown): v is JsonObject {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}
