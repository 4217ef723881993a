import { describe, expect, it } from 'vitest';
import { compatibilityKey, mergeProfiles, modalityLabel, profileOf, profileOfKey, uploadSlots } from './profiles';
import type { SavedModel } from './types';

const model = (modality: string, referenceImage = false, referenceAudio = false, files = false) => ({
  modality,
  referenceImage,
  referenceAudio,
  acceptsFileAttachments: files,
});

const slotsOf = (...models: ReturnType<typeof model>[]) =>
  uploadSlots(mergeProfiles(models.map(profileOf))).map((s) => s.fieldName);

describe('capability profiles', () => {
  it.each([
    [model('text'), 'user:text'],
    [model('image', true), 'user:image:ref'],
    [model('image'), 'user:image:noref'],
    [model('video', true), 'user:video:ref'],
    [model('video', false, true), 'user:video:noref'],
    [model('audio_music', true, true), 'user:audio_music:ref'],
    [model('audio_music', true, false), 'user:audio_music:noref'],
    [model('3d'), 'unknown'],
  ])('compatibility key of %j is %s', (m, key) => {
    expect(compatibilityKey(m)).toBe(key);
  });

  it.each([
    ['text', 'Text / chat'],
    ['audio_music', 'Sound / music'],
    ['hologram', 'hologram'],
  ])('modality label of %s', (v, label) => expect(modalityLabel(v)).toBe(label));

  it.each([
    ['two text models without files', [model('text'), model('text')], []],
    ['text with files', [model('text', false, false, true)], ['file']],
    ['image refs, one with files', [model('image', true), model('image', true, false, true)], ['images']],
    ['image ref only', [model('image', true)], ['image']],
    ['image without ref but files', [model('image', false, false, true)], ['file']],
    ['video with ref', [model('video', true)], ['image', 'startImage']],
    ['music with clip and files', [model('audio_music', false, true, true)], ['referenceAudio']],
    ['music without clip, files', [model('audio_music', false, false, true)], ['file']],
  ])('%s gives slots %j', (_name, models, slots) => {
    expect(slotsOf(...models)).toEqual(slots);
  });

  it('describes the slots with their hints', () => {
    const [images] = uploadSlots(mergeProfiles([profileOf(model('image', true, false, true))]));
    expect(images).toMatchObject({
      label: 'Reference images',
      accept: 'image/*',
      multiple: true,
      maxCount: 1,
      helperText: 'One or more reference images.',
    });
    const many = uploadSlots({ ...profileOf(model('image', true, false, true)), maxReferenceImageCount: 4 });
    expect(many[0].helperText).toBe('Up to 4 images for conditioned generation.');
  });

  it('merges in selection order with OR and counts of 1', () => {
    const merged = mergeProfiles([
      profileOf(model('bogus')),
      profileOf(model('video', true)),
      profileOf(model('text')),
    ]);
    expect(merged.primaryUse).toBe('video');
    expect(merged.supportsTextGeneration && merged.supportsStartImage).toBe(true);
    expect(merged.supportsEndImage).toBe(false);
    expect([merged.maxFileCount, merged.maxReferenceImageCount]).toEqual([1, 1]);
    expect(mergeProfiles([])).not.toHaveProperty('maxFileCount');
  });

  it('profiles a vanished saved model as plain text', () => {
    const saved: SavedModel[] = [];
    expect(profileOfKey('p::gone', saved)).toMatchObject({ primaryUse: 'text', supportsFileUpload: false });
  });
});
