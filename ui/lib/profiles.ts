import { modelKey } from './modelKey';
import type { SavedModel } from './types';

export const MODALITY_OPTIONS = [
  { label: 'Text / chat', value: 'text' },
  { label: 'Image', value: 'image' },
  { label: 'Video', value: 'video' },
  { label: 'Sound / music', value: 'audio_music' },
] as const;

export function modalityLabel(value: string): string {
  return MODALITY_OPTIONS.find((o) => o.value === value)?.label ?? value;
}

type ModelFlags = Pick<SavedModel, 'modality' | 'referenceImage' | 'referenceAudio' | 'acceptsFileAttachments'>;

export function compatibilityKey(m: ModelFlags): string {
  switch (m.modality) {
    case 'text':
      return 'user:text';
    case 'image':
    case 'video':
      return `user:${m.modality}:${m.referenceImage ? 'ref' : 'noref'}`;
    case 'audio_music':
      return `user:audio_music:${m.referenceAudio ? 'ref' : 'noref'}`;
    default:
      return 'unknown';
  }
}

export interface CapabilityProfile {
  primaryUse: string;
  supportsTextGeneration: boolean;
  supportsImageGeneration: boolean;
  supportsVideoGeneration: boolean;
  supportsMusicGeneration: boolean;
  supportsAudioGeneration: boolean;
  supportsFileUpload: boolean;
  supportsImageInput: boolean;
  supportsMultipleImages: boolean;
  supportsStartImage: boolean;
  supportsEndImage: boolean;
  supportsMusicReference: boolean;
  maxFileCount?: number;
  maxReferenceImageCount?: number;
}

type BoolKey = Exclude<keyof CapabilityProfile, 'primaryUse' | 'maxFileCount' | 'maxReferenceImageCount'>;

const BOOL_KEYS: BoolKey[] = [
  'supportsTextGeneration',
  'supportsImageGeneration',
  'supportsVideoGeneration',
  'supportsMusicGeneration',
  'supportsAudioGeneration',
  'supportsFileUpload',
  'supportsImageInput',
  'supportsMultipleImages',
  'supportsStartImage',
  'supportsEndImage',
  'supportsMusicReference',
];

export function defaultProfile(): CapabilityProfile {
  const p = { primaryUse: 'unknown' } as CapabilityProfile;
  for (const k of BOOL_KEYS) p[k] = false;
  return p;
}

export function profileOf(m: ModelFlags): CapabilityProfile {
  const p = defaultProfile();
  const files = m.acceptsFileAttachments;
  switch (m.modality) {
    case 'text':
      p.primaryUse = 'text';
      p.supportsTextGeneration = true;
      p.supportsFileUpload = files;
      break;
    case 'image':
      p.primaryUse = 'image';
      p.supportsImageGeneration = true;
      p.supportsImageInput = m.referenceImage;
      p.supportsMultipleImages = m.referenceImage && files;
      p.supportsFileUpload = files && !m.referenceImage;
      break;
    case 'video':
      p.primaryUse = 'video';
      p.supportsVideoGeneration = true;
      p.supportsImageInput = m.referenceImage;
      p.supportsStartImage = m.referenceImage;
      p.supportsFileUpload = files;
      break;
    case 'audio_music':
      p.primaryUse = 'audio';
      p.supportsMusicGeneration = true;
      p.supportsAudioGeneration = true;
      p.supportsMusicReference = m.referenceAudio;
      p.supportsFileUpload = files && !m.referenceAudio;
      break;
  }
  return p;
}

const UNKNOWN_MODEL: ModelFlags = {
  modality: 'text',
  referenceImage: false,
  referenceAudio: false,
  acceptsFileAttachments: false,
};

/** A selected key whose saved model has gone is treated as a plain text model. */
export function profileOfKey(key: string, saved: readonly SavedModel[]): CapabilityProfile {
  const m = saved.find((s) => modelKey(s.providerId, s.modelId) === key);
  return profileOf(m ?? UNKNOWN_MODEL);
}

export function mergeProfiles(profiles: readonly CapabilityProfile[]): CapabilityProfile {
  const merged = defaultProfile();
  for (const p of profiles) {
    if (merged.primaryUse === 'unknown' && p.primaryUse !== 'unknown') merged.primaryUse = p.primaryUse;
    for (const k of BOOL_KEYS) merged[k] = merged[k] || p[k];
    merged.maxFileCount = Math.max(merged.maxFileCount ?? 1, p.maxFileCount ?? 1);
    merged.maxReferenceImageCount = Math.max(merged.maxReferenceImageCount ?? 1, p.maxReferenceImageCount ?? 1);
  }
  return merged;
}

export interface UploadSlot {
  fieldName: string;
  label: string;
  accept: string;
  multiple?: boolean;
  maxCount: number;
  helperText: string;
}

export function uploadSlots(p: CapabilityProfile): UploadSlot[] {
  const slots: UploadSlot[] = [];
  if (p.supportsMultipleImages) {
    const n = p.maxReferenceImageCount ?? 1;
    slots.push({
      fieldName: 'images',
      label: 'Reference images',
      accept: 'image/*',
      multiple: true,
      maxCount: n,
      helperText: n > 1 ? `Up to ${n} images for conditioned generation.` : 'One or more reference images.',
    });
  } else if (p.supportsImageInput) {
    slots.push({
      fieldName: 'image',
      label: 'Reference image',
      accept: 'image/*',
      maxCount: 1,
      helperText: 'Input image for image-to-image or similar.',
    });
  }
  if (p.supportsStartImage) {
    slots.push({
      fieldName: 'startImage',
      label: 'Start image',
      accept: 'image/*',
      maxCount: 1,
      helperText: 'First frame / start image.',
    });
  }
  if (p.supportsEndImage) {
    slots.push({
      fieldName: 'endImage',
      label: 'End image',
      accept: 'image/*',
      maxCount: 1,
      helperText: 'End frame / target image.',
    });
  }
  if (p.supportsMusicReference) {
    slots.push({
      fieldName: 'referenceAudio',
      label: 'Reference audio',
      accept: 'audio/*',
      maxCount: 1,
      helperText: 'Reference clip for music / audio style.',
    });
  }
  if (p.supportsFileUpload && !slots.some((s) => s.fieldName === 'file')) {
    const n = p.maxFileCount ?? 1;
    slots.push({
      fieldName: 'file',
      label: 'File',
      accept: '*/*',
      multiple: n > 1,
      maxCount: n,
      helperText: 'Supporting file for this endpoint.',
    });
  }
  return slots;
}
