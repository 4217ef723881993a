import { describe, expect, it } from 'vitest';
import { dialogFilterFor, fileNameOfPath, mediaTypeOfPath } from './fileTypes';

describe('file types', () => {
  it.each([
    ['image/*', 'Images'],
    [' IMAGE/PNG ', 'Images'],
    ['audio/*', 'Audio'],
    ['video/mp4', 'Video'],
    ['*/*', undefined],
  ])('dialog filter for %s', (accept, name) => {
    expect(dialogFilterFor(accept)?.name).toBe(name);
  });

  it.each([
    ['/tmp/a.JPG', 'image/jpeg'],
    ['C:\\x\\b.webp', 'image/webp'],
    ['/a/song.mpeg', 'audio/mpeg'],
    ['/a/clip.m4v', 'video/mp4'],
    ['/a/noext', 'application/octet-stream'],
    ['/a/doc.pdf', 'application/octet-stream'],
  ])('media type of %s', (path, type) => expect(mediaTypeOfPath(path)).toBe(type));

  it.each([
    ['/a/b/c.png', 'c.png'],
    ['C:\\x\\y.wav', 'y.wav'],
    ['plain', 'plain'],
  ])('file name of %s', (path, name) => expect(fileNameOfPath(path)).toBe(name));
});
