import type { SavedModel } from './types';

/** A saved text model for unit tests, named by `modelId`; `fields` set any other member. */
export function testModel(modelId: string, fields: Partial<SavedModel> = {}): SavedModel {
  return {
    id: modelId,
    providerId: 'p',
    modelId,
    displayName: modelId,
    modality: 'text',
    referenceImage: false,
    referenceAudio: false,
    acceptsFileAttachments: false,
    ...fields,
  };
}
