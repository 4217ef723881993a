import { describe, expect, it } from 'vitest';
import { assetFileName, assetsFromRaw, assetsFromText, mediaKind, outputAssets, withoutInlineMedia } from './assets';

describe('media kinds', () => {
  it.each([
    ['https://x/a.PNG', 'image'],
    ['https://x/a.jpg?sig=1', 'image'],
    ['DATA:image/png;base64,AA', 'image'],
    ['https://x/a.png.txt', 'file'],
    ['https://x/v.mp4', 'video'],
    ['data:video/mp4;base64,AA', 'video'],
    ['https://x/s.flac', 'audio'],
    ['https://v3.fal.media/files/abc', 'image'],
    ['https://x/doc.pdf', 'file'],
  ])('%s is %s', (url, kind) => expect(mediaKind(url)).toBe(kind));
});

describe('assets of raw fal replies', () => {
  it('reads data.images objects and skips repeats found deeper', () => {
    const raw = JSON.stringify({
      data: { images: [{ url: 'https://cdn/x.png' }], deeper: { more: ['https://cdn/x.png'] } },
    });
    expect(assetsFromRaw(raw)).toEqual([{ type: 'image', url: 'https://cdn/x.png' }]);
  });

  it('uses mime types, default kinds and the walk, skipping logs and status addresses', () => {
    const raw = JSON.stringify({
      output: {
        video: { url: 'https://cdn/clip', mime_type: 'video/mp4' },
        audio: 'https://cdn/sound',
        files: ['https://cdn/a.mp3'],
      },
      logs: ['https://cdn/log.png'],
      status_url: 'https://queue/status.png',
      extra: { thumb: { href: 'https://cdn/t.webp' } },
    });
    expect(assetsFromRaw(raw)).toEqual([
      { type: 'video', url: 'https://cdn/clip' },
      { type: 'audio', url: 'https://cdn/sound' },
      { type: 'audio', url: 'https://cdn/a.mp3' },
      { type: 'image', url: 'https://cdn/t.webp' },
    ]);
  });

  it('falls back to the reply text when the raw reply is not JSON or finds nothing', () => {
    const text = 'See (https://cdn/p.png).';
    expect(outputAssets('fal', text, '{not json')).toEqual([{ type: 'image', url: 'https://cdn/p.png' }]);
    expect(outputAssets('fal', text, '{"ok":true}')).toEqual([{ type: 'image', url: 'https://cdn/p.png' }]);
    expect(outputAssets('openai-compatible', text, '{"images":["https://cdn/q.png"]}')).toEqual([
      { type: 'image', url: 'https://cdn/p.png' },
    ]);
  });
});

describe('assets of reply text', () => {
  it.each([
    ['look https://x/a.png). done', ['https://x/a.png']],
    ['two: https://x/a.mp4, and HTTPS://x/b.wav;', ['https://x/a.mp4', 'HTTPS://x/b.wav']],
    ['page https://x/index.html only', []],
    ['<img src="https://fal.media/files/k">', ['https://fal.media/files/k']],
    ['dup https://x/a.gif https://x/a.gif', ['https://x/a.gif']],
  ])('%s', (text, urls) => {
    expect(assetsFromText(text).map((a) => a.url)).toEqual(urls);
  });
});

describe('asset file names', () => {
  it.each([
    [{ type: 'image' as const, url: 'https://x/files/cat.png?x=1' }, 0, 'cat.png'],
    [{ type: 'file' as const, url: 'https://x/files/blob' }, 0, 'output-1.dat'],
    [{ type: 'video' as const, url: 'data:video/mp4;base64,AA' }, 2, 'output-3.mp4'],
    [{ type: 'audio' as const, url: 'not a url' }, 1, 'output-2.mp3'],
    [{ type: 'image' as const, url: 'data:image/jpeg;base64,AA' }, 0, 'output-1.jpg'],
    [{ type: 'image' as const, url: 'data:image/svg+xml,%3Csvg%3E' }, 0, 'output-1.svg'],
  ])('%j at %i is %s', (asset, i, name) => expect(assetFileName(asset, i)).toBe(name));
});

describe('reply texts without inline media', () => {
  it.each([
    [
      'url: data:image/png;base64,iVBORw0KGgo=\nurl: https://x/a.png',
      'url: data:image/png;base64,…\nurl: https://x/a.png',
    ],
    ['a data:audio/mpeg;name=x.mp3;base64,SUQz b', 'a data:audio/mpeg;name=x.mp3;base64,… b'],
    [
      'two DATA:Image/WebP;base64,AAAA and data:video/mp4;base64,BBBB',
      'two DATA:Image/WebP;base64,… and data:video/mp4;base64,…',
    ],
    ['not base64: data:text/plain,hello', 'not base64: data:text/plain,hello'],
    ['no address at all', 'no address at all'],
  ])('%j', (text, out) => expect(withoutInlineMedia(text)).toBe(out));
});
