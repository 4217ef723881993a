import { describe, expect, it } from 'vitest';
import { encodeUploads, flattenInput } from './uploads';
import type { LocalFile } from './types';

const png: LocalFile = { name: 'a.png', type: 'image/png', bytes: new Uint8Array([1, 2, 3]) };
const wav: LocalFile = { name: 'b.wav', type: 'audio/wav', bytes: new Uint8Array([255]) };

describe('upload encoding', () => {
  it('lifts nested input with the outer member winning', () => {
    expect(flattenInput({ a: 1, input: { a: 2, b: 3, input: { c: 4 } } })).toEqual({ a: 1, b: 3, c: 4 });
  });

  it('puts files as data addresses into input', () => {
    const out = encodeUploads({ seed: 1, input: { input: { strength: 0.5 }, images: 'x' } }, [
      ['images', png],
      ['images', png],
      ['startImage', png],
      ['referenceAudio', wav],
      ['file', wav],
      ['file', png],
    ]);
    expect(out).toEqual({
      seed: 1,
      input: {
        strength: 0.5,
        images: ['data:image/png;base64,AQID', 'data:image/png;base64,AQID'],
        start_image: 'data:image/png;base64,AQID',
        reference_audio: 'data:audio/wav;base64,/w==',
        file: 'data:image/png;base64,AQID',
      },
    });
  });

  it('leaves the given parameters untouched', () => {
    const params = { input: { image: 'old' } };
    encodeUploads(params, [['image', png]]);
    expect(params).toEqual({ input: { image: 'old' } });
  });
});
