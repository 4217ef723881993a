import { useEffect, useRef, useState } from 'react';
import { isJsonObject, type JsonObject } from '../lib/types';
import { sessionResults, type SessionScenario } from '../scenarios/session';
import type { KeptAssets } from '../run/snapshot';
import { invoke } from '../core/bridge';
import type { RunJob } from '../run/runJob';
import { applyRecent, recentPayload, type WorkspaceData } from '../run/studioState';
import { snapshot } from '../run/variants';
import { keepCases, type SavedCases } from '../run/caseSaved';
import type { CaseTable } from '../run/testCases';

const SAVE_DELAY_MS = 1200;

/** What the recent session keeps beside the workspace: the loaded scenario and the results. */
export interface SessionParts {
  scenario: SessionScenario | null;
  results: readonly RunJob[];
  /** Saved entries of restored media, so their files are kept by path. */
  kept: () => KeptAssets;
}

function save(payload: unknown) {
  invoke('recent_session_save', { payload }).catch(() => {});
}

/** Where the recent session keeps a table too large for its payload, below the downloads folder. */
export const SESSION_TABLE = 'session/test-cases.json';

const writeDownloads = (relativePath: string, bytes: Uint8Array) =>
  invoke('write_bytes_to_downloads', { relativePath, bytes });

/**
 * Loads the last workspace once, then saves it 1.2 s after the last change; failures are silent.
 * A save still waiting when the studio or the page goes away is written at once. The payload
 * is built when it is written, not on every change. `restore` gets the loaded payload for the
 * parts the workspace does not hold.
 */
function flushWith(pending: { current: (() => Promise<unknown>) | null }) {
  const build = pending.current;
  pending.current = null;
  if (build) void build().then(save);
}

export function useRecentSession(
  data: WorkspaceData,
  setData: (fn: (d: WorkspaceData) => WorkspaceData) => void,
  parts: SessionParts,
  restore: (payload: JsonObject) => void,
) {
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);
  const pending = useRef<(() => Promise<unknown>) | null>(null);
  // The table last written to its file, so a save without a table change writes no file.
  const written = useRef<{ cases: CaseTable; saved: SavedCases } | null>(null);
  const restoreRef = useRef(restore);
  restoreRef.current = restore;

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    invoke('recent_session_load')
      .then((payload) => {
        setData((d) => applyRecent(d, payload));
        if (isJsonObject(payload)) restoreRef.current(payload);
      })
      .catch(() => {})
      .finally(() => setLoaded(true));
  }, [setData]);

  const { variants, values, paramsText, selected, search, budget, cases, inputSource, selectedRows, repeat } = data;
  const { scenario, results, kept } = parts;
  useEffect(() => {
    if (!loaded) return;
    pending.current = async () => {
      const payload = {
        ...recentPayload({ ...data, variants, values, paramsText, selected, search }, snapshot(variants)),
        scenario,
        results: sessionResults(results, kept()),
      };
      if (!payload.testCases) return payload;
      try {
        if (written.current?.cases !== cases)
          written.current = { cases, saved: await keepCases(cases, SESSION_TABLE, writeDownloads) };
        return { ...payload, testCases: written.current.saved };
      } catch {
        // A table that could not go to its file is kept inline.
        return payload;
      }
    };
    const timer = setTimeout(() => flushWith(pending), SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // Only the members of the saved payload restart the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [
    loaded,
    variants,
    values,
    paramsText,
    selected,
    search,
    budget,
    cases,
    inputSource,
    selectedRows,
    repeat,
    scenario,
    results,
  ]);

  useEffect(() => {
    const flush = () => flushWith(pending);
    // A reload or a closing window does not unmount the studio; the last change is written then too.
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, []);
}
