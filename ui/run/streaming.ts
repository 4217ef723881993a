import { isMediaFamily } from '../lib/kinds';
import type { ProviderFamily } from '../lib/types';
import type { RunJob } from './runJob';
import { STOPPED } from './runText';

/** Text models stream when the user wants it; the media family answers whole, and so does an unknown provider. */
export function streamsReplies(wanted: boolean, family: ProviderFamily | undefined): boolean {
  return wanted && family !== undefined && !isMediaFamily(family);
}

/** The `chat_completion_delta` event's call and the text new since its last event, or null when it is not one. */
export function parseDeltaEvent(payload: unknown): { taskId: string; text: string } | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { taskId, text } = payload as Record<string, unknown>;
  return typeof taskId === 'string' && typeof text === 'string' ? { taskId, text } : null;
}

/**
 * Adds one delta event to the text its cell streamed so far (`streamed`, by cell) and answers the
 * cell's patch. Null for a payload that is no delta, an empty one, or a call that is not out in
 * this run (`tasks`, task id to cell): another run's, or one already answered.
 */
export function foldDelta(
  streamed: Map<string, string>,
  tasks: ReadonlyMap<string, string>,
  payload: unknown,
): { cell: string; patch: Pick<RunJob, 'partialText'> } | null {
  const delta = parseDeltaEvent(payload);
  const cell = delta && tasks.get(delta.taskId);
  if (!delta?.text || !cell) return null;
  const text = (streamed.get(cell) ?? '') + delta.text;
  streamed.set(cell, text);
  return { cell, patch: { partialText: text } };
}

/**
 * A call's answer over what it streamed: the whole reply replaces the streamed text; a failure
 * keeps the text that arrived before it.
 */
export function settleStream(patch: Partial<RunJob>, streamed: string | undefined): Partial<RunJob> {
  if (patch.status === 'completed') return { ...patch, partialText: undefined };
  return streamed ? { ...patch, partialText: streamed } : patch;
}

/** The answer's time to first text, when it is a whole number of milliseconds. */
export function firstTokenOf(v: unknown): number | undefined {
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : undefined;
}

/** "first token 320 ms · 2.40s"; the latency text alone for a reply that did not stream. */
export function withFirstToken(latency: string, firstTokenMs: number | undefined): string {
  if (firstTokenMs === undefined) return latency;
  const first = `first token ${firstTokenMs} ms`;
  return latency ? `${first} · ${latency}` : first;
}

/**
 * The streamed text a cell shows instead of a reply: growing while the call runs, kept under
 * "Stopped" when Stop ended it, kept beside the error when the stream broke. Null when there is
 * none or the reply completed.
 */
export function streamShown(
  job: Pick<RunJob, 'status' | 'error' | 'partialText'> | undefined,
): { kind: 'growing' | 'stopped' | 'broken'; text: string } | null {
  const text = job?.partialText;
  if (!job || !text || job.status === 'completed') return null;
  if (job.status === 'running') return { kind: 'growing', text };
  return { kind: job.error === STOPPED ? 'stopped' : 'broken', text };
}
