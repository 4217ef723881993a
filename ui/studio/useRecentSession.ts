import { useEffect, useRef, useState } from 'react';
import { invoke } from '../shell/bridge';
import { applyRecent, recentPayload, type WorkspaceData } from './studioState';
import { snapshot } from './variants';

const SAVE_DELAY_MS = 1200;

/** Loads the last workspace once, then saves it 1.2 s after the last change; failures are silent. */
export function useRecentSession(data: WorkspaceData, setData: (fn: (d: WorkspaceData) => WorkspaceData) => void) {
  const [loaded, setLoaded] = useState(false);
  const started = useRef(false);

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
    const timer = setTimeout(() => {
      const w = { ...data, variants, values, paramsText, selected, search };
      invoke('recent_session_save', { payload: recentPayload(w, snapshot(variants)) }).catch(() => {});
    }, SAVE_DELAY_MS);
    return () => clearTimeout(timer);
    // Only the members of the saved payload restart the wait.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded, variants, values, paramsText, selected, search]);
}
