import type { RunJob } from './runJob';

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
