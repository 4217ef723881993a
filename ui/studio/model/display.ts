import type { RunJob } from './runJob';

const ZOOM_MIN = 0.25;
const ZOOM_MAX = 4;
export const canZoomOut = (z: number) => z > ZOOM_MIN;
export const canZoomIn = (z: number) => z < ZOOM_MAX;

export function stepZoom(zoom: number, delta: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round((zoom + delta) * 100) / 100));
}

export type VariantDot = 'none' | 'running' | 'failed' | 'done';

export function variantDot(results: readonly RunJob[], variantId: string): VariantDot {
  const mine = results.filter((r) => r.variantId === variantId);
  if (!mine.length) return 'none';
  if (mine.some((r) => r.status === 'running')) return 'running';
  if (!mine.some((r) => r.status === 'completed')) return 'failed';
  return 'done';
}

export function collapseText(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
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
