import { describe, expect, it } from 'vitest';
import {
  assetExtension,
  assetRelativePath,
  decodeBase64DataUrl,
  INVALID_DATA_URL,
  sanitizeSegment,
} from './mediaLayout';

describe('sanitizeSegment', () => {
  it.each([
    ['openai-1::gpt-4o', 56, 'openai-1_gpt-4o'],
    ['p1::org::model', 56, 'p1_org_model'],
    ['a  b/c\\d', 56, 'a_b_c_d'],
    [':lead and trail:', 56, 'lead_and_trail'],
    ['__x__', 56, '_x_'],
    ['', 48, 'model'],
    ['::', 48, 'model'],
    ['ünïcode', 48, 'n_code'],
    ['x'.repeat(60), 56, 'x'.repeat(56)],
    ['keep.dots_and-dashes', 48, 'keep.dots_and-dashes'],
  ])('%j to %i → %j', (text, max, out) => expect(sanitizeSegment(text, max)).toBe(out));
});

describe('assetExtension', () => {
  it.each([
    ['photo.PNG', 'image', 'png'],
    ['clip.final.webm', 'video', 'webm'],
    ['output-1.png', 'image', 'png'],
    ['noext', 'image', 'png'],
    ['noext', 'video', 'mp4'],
    ['noext', 'audio', 'mp3'],
    ['noext', 'file', 'dat'],
    ['weird.J-P_G', 'image', 'jpg'],
    ['trailing.', 'audio', 'mp3'],
  ] as const)('%s (%s) → %s', (name, type, ext) => expect(assetExtension(name, type)).toBe(ext));
});

describe('assetRelativePath', () => {
  it('joins scenario folder, key folder and position', () => {
    expect(assetRelativePath('3f2a-uuid', 'fal-p::fal-ai/flux/dev', 0, 'output-1.png', 'image')).toBe(
      'scenarios/3f2a-uuid/fal-p_fal-ai_flux_dev/asset_0.png',
    );
    expect(assetRelativePath('s'.repeat(60), 'k', 3, 'a.MP4', 'video')).toBe(
      `scenarios/${'s'.repeat(48)}/k/asset_3.mp4`,
    );
  });
});

describe('decodeBase64DataUrl', () => {
  it.each([
    ['data:image/png;base64,AAEC', [0, 1, 2]],
    ['data:image/png;base64,AA\n EC', [0, 1, 2]],
    ['DATA:image/png;BASE64,/w==', [255]],
    ['data:image/svg+xml;base64,', []],
  ])('%j decodes', (url, bytes) => expect([...decodeBase64DataUrl(url)]).toEqual(bytes));

  it.each(['data:image/png,rawtext', 'data:image/png;base64,@@@', 'data:image/png;base64,A', 'https://x/a.png'])(
    '%j is refused',
    (url) => expect(() => decodeBase64DataUrl(url)).toThrow(INVALID_DATA_URL),
  );
});
