import { useEffect, useRef, useState } from 'react';
import { invoke } from '../shell/bridge';
import { applyRecent, recentPayload, type RecentSessionPayload, type WorkspaceData } from './model/studioState';
import { snapshot } from './model/variants';

const SAVE_DELAY_MS = 1200;

function save(payload: RecentSessionPayload) {
  invoke('recent_session_save', { payload }).catch(() => {});
}

/**
 * Loads the last workspace once, then saves it 1.2 s after the last change; failures are silent.
 * A save still waiting when the studio goes away (to Settings) is written at once.
 */
export function useRecentSession(data: WorkspaceData, setData: (fn: (d: WorkspaceData) => WorkspaceData) => void) {
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);
  const pending = useRef<RecentSessionPayload | null>(null);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    invoke('recent_session_load')
      .then((payload) => setData((d) => applyRecent(d, payload)))
      .catch(() => {})
      .finally(() => setLoaded(true));
  }, [setData]);

  const { variants, values, paramsText, selected, search } = data;
  useEffect(() => {
    if (!loaded) return;
    pending.current = recentPayload({ ...data, variants, values, paramsText, selected, search }, snapshot(variants));
    const timer = setTimeout(() => {
      if (pending.current) save(pending.current);
      pending.current = null;
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // Only the members of the saved payload restart the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, variants, values, paramsText, selected, search]);

  useEffect(
    () => () => {
      if (pending.current) save(pending.current);
      pending.current = null;
    },
    [],
  );
}
