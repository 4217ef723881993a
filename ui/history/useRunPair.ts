import { useEffect, useRef, useState } from 'react';
import { errorText } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import { partnerOf, type HistorySummary } from './historyModel';
import { loadRun, type OpenRun } from './useHistory';

/** Two stored runs chosen for comparison, each read once when first chosen. */
export function useRunPair(items: readonly HistorySummary[], first: OpenRun, toast: ShowToast) {
  const [aId, setA] = useState(first.summary.run_id);
  const [bId, setB] = useState(() => partnerOf(items, first.summary.run_id));
  const [runs, setRuns] = useState<ReadonlyMap<string, OpenRun>>(() => new Map([[first.summary.run_id, first]]));
  const asked = useRef(new Set([first.summary.run_id]));

  useEffect(() => {
    for (const id of [aId, bId]) {
      const summary = items.find((r) => r.run_id === id);
      if (!summary || asked.current.has(summary.run_id)) continue;
      asked.current.add(summary.run_id);
      loadRun(summary)
        .then((run) => setRuns((m) => new Map(m).set(summary.run_id, run)))
        .catch((e: unknown) => {
          asked.current.delete(summary.run_id);
          toast({ severity: 'error', summary: 'History', detail: errorText(e) });
        });
    }
  }, [aId, bId, items, toast]);

  const a = runs.get(aId);
  const b = bId ? runs.get(bId) : undefined;
  return { aId, bId, setA, setB, a, b, reading: !a || (!!bId && !b) };
}
