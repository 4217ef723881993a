import { describe, expect, it } from 'vitest';
import { extensionOfMime, isDataUrl, parseDataUrl, viewerKind } from './dataUrl';

const text = (bytes: Uint8Array | undefined) => (bytes ? new TextDecoder().decode(bytes) : undefined);

describe('data addresses', () => {
  it.each([
    ['data:text/plain;base64,aGVsbG8=', 'text/plain', 'hello'],
    ['data:text/plain;charset=utf-8;base64,aGVs bG8=', 'text/plain', 'hello'],
    ['data:,a%20b', 'text/plain', 'a b'],
    ['data:application/json,%7B%22a%22%3A1%7D', 'application/json', '{"a":1}'],
    ['DATA:Image/PNG;BASE64,AAE=', 'image/png', '\u0000\u0001'],
  ])('%s', (url, mime, content) => {
    const parsed = parseDataUrl(url);
    expect(parsed?.mime).toBe(mime);
    expect(text(parsed?.bytes)).toBe(content);
  });

  it.each(['https://x.test/a.png', 'data:text/plain;base64,@@@', 'data:no-comma', 'blob:abc'])('refuses %s', (url) =>
    expect(parseDataUrl(url)).toBeUndefined(),
  );

  it.each([
    ['image/png', 'png'],
    ['image/jpeg', 'jpg'],
    ['image/svg+xml', 'svg'],
    ['audio/mpeg', 'mp3'],
    ['application/pdf', 'pdf'],
    ['weird', undefined],
  ])('extension of %s', (mime, ext) => expect(extensionOfMime(mime)).toBe(ext));

  it.each([
    ['image/webp', 'image'],
    ['video/mp4', 'video'],
    ['audio/wav', 'audio'],
    ['text/csv', 'text'],
    ['application/ld+json', 'text'],
    ['application/pdf', 'none'],
  ])('%s is viewed as %s', (mime, kind) => expect(viewerKind(mime)).toBe(kind));

  it.each([
    ['data:text/plain,hi', true],
    ['DATA:image/png;base64,AA==', true],
    [' data:,x', false],
    ['https://x.test/data:', false],
  ])('%s is a data address: %s', (url, data) => expect(isDataUrl(url)).toBe(data));

  it.each([
    ['data:text/plain;base64,aGk=', true],
    ['data:text/plain,hi', false],
  ])('%s says whether it was Base64', (url, base64) => expect(parseDataUrl(url)?.base64).toBe(base64));
});
