import { describe, expect, it } from 'vitest';
import {
  cellBadge,
  cellPreview,
  collapseText,
  latencySeconds,
  resultTitle,
  rowText,
  scrollToShow,
  stepZoom,
  textBesideAssets,
  variantDots,
} from './display';
import type { RunJob } from './runJob';

const job = (variantId: string, status: RunJob['status']): RunJob => ({
  key: 'p::m' + Math.random(),
  providerId: 'p',
  modelId: 'm',
  variantId,
  status,
});

describe('result display', () => {
  it.each([
    [1, 0.25, 1.25],
    [3.9, 0.25, 4],
    [0.25, -0.25, 0.25],
    [0.1 + 0.2, 0.25, 0.55],
  ])('zoom %f by %f is %f', (z, d, out) => expect(stepZoom(z, d)).toBe(out));

  it.each([
    [[], 'none'],
    [[job('v1', 'completed'), job('v1', 'running')], 'running'],
    [[job('v1', 'failed'), job('v1', 'failed')], 'failed'],
    [[job('v1', 'failed'), job('v1', 'completed')], 'done'],
    [[job('v2', 'failed')], 'none'],
  ])('dot of %j', (results, dot) => expect(variantDots(results as RunJob[], ['v1'])).toEqual([dot]));

  it('gives each variant its own dot, in the order asked', () => {
    const results = [job('v2', 'running'), job('v3', 'failed'), job('v1', 'completed'), job('v2', 'completed')];
    expect(variantDots(results, ['v3', 'v1', 'v4', 'v2'])).toEqual(['failed', 'done', 'none', 'running']);
  });

  it('shapes cell texts', () => {
    expect(collapseText('  a \n\t b  ')).toBe('a b');
    expect(cellPreview('x'.repeat(1200))).toHaveLength(1200);
    expect(cellPreview('x'.repeat(1201))).toBe('x'.repeat(1200) + '…');
    expect([cellBadge(undefined), cellBadge(job('v', 'running'))]).toEqual(['queued', 'running']);
    expect([latencySeconds(1234), latencySeconds(undefined)]).toEqual(['1.23s', '—']);
  });

  it("shows a long prompt's start in its matrix row", () => {
    expect(rowText('\n\n  Tell me\n about   tides')).toBe('Tell me about tides');
    expect(rowText('word '.repeat(200_000))).toHaveLength(399);
  });

  it.each([
    ['v2', 'second · OpenAI::gpt'],
    ['gone', 'OpenAI::gpt'],
    [undefined, 'OpenAI::gpt'],
  ])('a result of variant %s is titled %s', (variantId, title) => {
    const variants = [
      { id: 'v1', label: 'v1', text: '' },
      { id: 'v2', label: 'second', text: '' },
    ];
    expect(resultTitle({ ...job('', 'completed'), variantId }, variants, 'OpenAI::gpt')).toBe(title);
  });

  it.each([
    ['url: https://fal.media/a.png\nurl: https://fal.media/b.png', ''],
    ['a red boat\nimage_url: https://fal.media/a.png\nhttps://fal.media/b.png', 'a red boat'],
    ['url: data:image/png;base64,AAAA', ''],
    ['See https://fal.media/a.png.', 'See https://fal.media/a.png.'],
    ['url: https://other.example/c.png', 'url: https://other.example/c.png'],
  ])('beside the pictures %j reads %j', (text, rest) => {
    const assets = [
      { type: 'image' as const, url: 'https://fal.media/a.png' },
      { type: 'image' as const, url: 'https://fal.media/b.png' },
      { type: 'image' as const, url: 'data:image/png;base64,AAAA' },
    ];
    expect(textBesideAssets(text, assets)).toBe(rest);
  });

  it.each([
    [0, 26, 0, 58, 0],
    [32, 26, 0, 58, 0],
    [64, 26, 0, 58, 32],
    [640, 26, 32, 58, 608],
    [32, 26, 320, 58, 32],
    [0, 80, 10, 58, 0],
  ])('an item at %i (%i high) scrolled %i in a view of %i scrolls to %i', (top, h, scroll, view, out) =>
    expect(scrollToShow(top, h, scroll, view)).toBe(out),
  );
});
