import { useEffect, useRef, useState } from 'react';
import { isJsonObject, type JsonObject } from '../lib/types';
import { sessionResults, type SessionScenario } from '../scenarios/session';
import type { KeptAssets } from '../run/snapshot';
import { invoke } from '../core/bridge';
import type { RunJob } from '../run/runJob';
import { applyRecent, recentPayload, type WorkspaceData } from '../run/studioState';
import { snapshot } from '../run/variants';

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

/**
 * Loads the last workspace once, then saves it 1.2 s after the last change; failures are silent.
 * A save still waiting when the studio or the page goes away is written at once. The payload
 * is built when it is written, not on every change. `restore` gets the loaded payload for the
 * parts the workspace does not hold.
 */
export function useRecentSession(
  data: WorkspaceData,
  setData: (fn: (d: WorkspaceData) => WorkspaceData) => void,
  parts: SessionParts,
  restore: (payload: JsonObject) => void,
) {
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);
  const pending = useRef<(() => unknown) | null>(null);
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

  const { variants, values, paramsText, selected, search, budget } = data;
  const { scenario, results, kept } = parts;
  useEffect(() => {
    if (!loaded) return;
    pending.current = () => ({
      ...recentPayload({ ...data, variants, values, paramsText, selected, search }, snapshot(variants)),
      scenario,
      results: sessionResults(results, kept()),
    });
    const timer = setTimeout(() => {
      if (pending.current) save(pending.current());
      pending.current = null;
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // Only the members of the saved payload restart the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, variants, values, paramsText, selected, search, budget, scenario, results]);

  useEffect(() => {
    const flush = () => {
      if (pending.current) save(pending.current());
      pending.current = null;
    };
    // A reload or a closing window does not unmount the studio; the last change is written then too.
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, []);
}
