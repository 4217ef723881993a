import type { OutputAsset } from '../lib/types';
import type { RunJob } from './runJob';
import type { PromptVariant } from './variants';

const ZOOM_MIN = 0.25;
const ZOOM_MAX = 4;
export const canZoomOut = (z: number) => z > ZOOM_MIN;
export const canZoomIn = (z: number) => z < ZOOM_MAX;

export function stepZoom(zoom: number, delta: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round((zoom + delta) * 100) / 100));
}

export type VariantDot = 'none' | 'running' | 'failed' | 'done';

/** The dots of `variants` in order, from one pass over the results. */
export function variantDots(results: readonly RunJob[], variantIds: readonly string[]): VariantDot[] {
  const seen = new Map<string, { running: boolean; completed: boolean }>();
  for (const r of results) {
    if (r.variantId === undefined) continue;
    const s = seen.get(r.variantId) ?? { running: false, completed: false };
    if (r.status === 'running') s.running = true;
    if (r.status === 'completed') s.completed = true;
    seen.set(r.variantId, s);
  }
  return variantIds.map((id) => {
    const s = seen.get(id);
    if (!s) return 'none';
    return s.running ? 'running' : s.completed ? 'done' : 'failed';
  });
}

export function collapseText(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

// A matrix row shows two lines of its variant's text; the rest of a long prompt is never looked at.
const ROW_TEXT_CHARS = 400;

export function rowText(text: string): string {
  return collapseText(text.trimStart().slice(0, ROW_TEXT_CHARS));
}

/** A result's heading: the variant's label before the model's, when the variant is known. */
export function resultTitle(job: RunJob, variants: readonly PromptVariant[], model: string): string {
  const variant = job.variantId === undefined ? undefined : variants.find((v) => v.id === job.variantId);
  return variant ? `${variant.label} · ${model}` : model;
}

/**
 * The reply text without the lines that only carry one of its media addresses ("url: https://…"),
 * which the cell shows as pictures instead.
 */
export function textBesideAssets(text: string, assets: readonly OutputAsset[]): string {
  if (!assets.length) return text;
  const urls = new Set(assets.map((a) => a.url));
  return text
    .split('\n')
    .filter((line) => {
      const t = line.trim();
      const value = /^[\w-]+: (.*)$/.exec(t)?.[1] ?? t;
      return !urls.has(value.trim());
    })
    .join('\n')
    .trim();
}

const PREVIEW_CHARS = 1200;

export function cellPreview(text: string): string {
  return text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) + '…' : text;
}

export function cellBadge(job: RunJob | undefined): 'queued' | 'done' | 'failed' | 'running' {
  if (!job) return 'queued';
  if (job.status === 'completed') return 'done';
  if (job.status === 'failed') return 'failed';
  return 'running';
}

export function latencySeconds(ms: number | undefined): string {
  return typeof ms === 'number' ? `${(ms / 1000).toFixed(2)}s` : '—';
}

/** The scroll offset that brings an item (top and height inside the scrolled content) fully into view. */
export function scrollToShow(top: number, height: number, scrollTop: number, viewHeight: number): number {
  if (top < scrollTop) return top;
  if (top + height > scrollTop + viewHeight) return Math.max(0, top + height - viewHeight);
  return scrollTop;
}
