import { useCallback, useEffect, useRef, useState } from 'react';
import { restoreSnapshot, saveRunMedia, type SavedAsset } from '../run/snapshot';
import { localAddress, mediaIo } from '../scenarios/useScenarios';
import { errorText, invoke } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import type { RunJob } from '../run/runJob';
import type { PromptVariant } from '../run/variants';
import {
  asSnapshotRuns,
  historyFolder,
  markSaved,
  matrixOf,
  recordResults,
  withVerdicts,
  type HistoryRunDto,
  type HistorySummary,
} from './historyModel';
import { loadKeep } from './retention';

const PAGE = 100;

/** A run's answered results as the studio hands them over: a batch while it goes, or the rest at its end. */
export interface FinishedRun {
  startedAt: Date;
  endedAt: Date;
  results: readonly RunJob[];
  /** The workspace that ran; absent when it could not be built. */
  state: unknown;
  scenarioId: string | null;
  stopped?: boolean;
  /** The run's id; batches and a retry of its failed cells record under the same id. */
  runId?: string;
  /**
   * Each result's place in the run: the results are added to the run's record (which is made
   * when missing), replacing any at the same places. Without them the results are the whole run.
   */
  positions?: readonly number[];
  /** The run's last batch. */
  final?: boolean;
}

/** A stored run opened for reading. */
export interface OpenRun {
  summary: HistorySummary;
  state: unknown;
  results: RunJob[];
  /** The saved entries behind the results' local media addresses. */
  kept: Map<string, SavedAsset>;
  variants: PromptVariant[];
  models: string[];
}

/** Reads a stored run with its media addresses resolved. */
export async function loadRun(summary: HistorySummary): Promise<OpenRun> {
  return openedRun(summary, (await invoke('history_get', { runId: summary.run_id })) as HistoryRunDto);
}

/** Reads a stored run known by its id only; the record carries its row. */
async function loadRunById(runId: string): Promise<OpenRun> {
  const run = (await invoke('history_get', { runId })) as HistoryRunDto;
  return openedRun(run, run);
}

async function openedRun(summary: HistorySummary, run: HistoryRunDto): Promise<OpenRun> {
  const restored = await restoreSnapshot(asSnapshotRuns(run.results), localAddress);
  const results = withVerdicts(restored.results, run.results);
  return { summary, state: run.studio_state, results, kept: restored.kept, ...matrixOf(run.studio_state, results) };
}

export type Confirming = { kind: 'delete'; run: HistorySummary } | { kind: 'clear' } | null;

export function useHistory(label: (key: string) => string, toast: ShowToast) {
  const [items, setItems] = useState<HistorySummary[]>([]);
  const [more, setMore] = useState(false);
  const [filter, setFilter] = useState('');
  const [open, setOpen] = useState<OpenRun | null>(null);
  const [confirming, setConfirming] = useState<Confirming>(null);
  const opens = useRef(0);
  // Recording runs one at a time so retention always sees the runs in the order they ended.
  const recording = useRef<Promise<unknown>>(Promise.resolve());
  /** Paths a run's earlier batches saved files to, by run, so a later batch never picks the same names. */
  const savedFiles = useRef(new Map<string, Set<string>>());
  /** Runs recorded in parts whose row is stored: later parts leave the (possibly large) studio state out. */
  const storedRuns = useRef(new Set<string>());

  const reload = useCallback(async () => {
    try {
      const page = (await invoke('history_list', { limit: PAGE })) as HistorySummary[];
      setItems(page);
      setMore(page.length === PAGE);
    } catch (e) {
      toast({ severity: 'error', summary: 'History', detail: errorText(e) });
    }
  }, [toast]);

  const loadMore = useCallback(async () => {
    const last = items[items.length - 1];
    if (!last) return;
    try {
      const page = (await invoke('history_list', { limit: PAGE, before: last.run_id })) as HistorySummary[];
      setItems((list) => [...list, ...page]);
      setMore(page.length === PAGE);
    } catch (e) {
      toast({ severity: 'error', summary: 'History', detail: errorText(e) });
    }
  }, [items, toast]);

  useEffect(() => {
    void reload();
  }, [reload]);

  /** Copies the run's media below its history folder, then stores it; failures are one warning. */
  const record = useCallback(
    (run: FinishedRun) => {
      const job = async () => {
        const keep = loadKeep();
        const runId = run.runId ?? crypto.randomUUID();
        const taken = savedFiles.current.get(runId) ?? new Set<string>();
        savedFiles.current.set(runId, taken);
        if (run.final !== false) savedFiles.current.delete(runId);
        const folder = historyFolder(runId);
        const saved =
          keep > 0
            ? await saveRunMedia(run.results, runId, label, mediaIo, new Map(), run.endedAt, folder, taken)
            : undefined;
        markSaved(taken, saved?.runs ?? []);
        const append = run.positions !== undefined;
        const stateKnown = append && storedRuns.current.has(runId);
        await invoke('history_record', {
          input: {
            runId,
            startedAt: run.startedAt.toISOString(),
            endedAt: run.endedAt.toISOString(),
            studioState: stateKnown ? {} : (run.state ?? {}),
            scenarioId: run.scenarioId,
            stopped: !!run.stopped,
            append,
            results: recordResults(run.results, saved?.runs ?? [], run.positions),
          },
          keep,
        });
        if (append && run.final === false) storedRuns.current.add(runId);
        else storedRuns.current.delete(runId);
        await reload();
      };
      recording.current = recording.current.then(job).catch((e: unknown) => {
        toast({ severity: 'warn', summary: 'History', detail: errorText(e) });
      });
    },
    [label, reload, toast],
  );

  const openRun = useCallback(
    async (summary: HistorySummary | string) => {
      const gen = ++opens.current;
      try {
        const run = await (typeof summary === 'string' ? loadRunById(summary) : loadRun(summary));
        if (opens.current === gen) setOpen(run);
      } catch (e) {
        if (opens.current === gen) toast({ severity: 'error', summary: 'History', detail: errorText(e) });
      }
    },
    [toast],
  );

  const close = useCallback(() => {
    opens.current++;
    setOpen(null);
  }, []);

  const confirmed = useCallback(async () => {
    const what = confirming;
    setConfirming(null);
    if (!what) return;
    try {
      if (what.kind === 'delete') {
        await invoke('history_delete', { runId: what.run.run_id });
        setOpen((o) => (o?.summary.run_id === what.run.run_id ? null : o));
        toast({ severity: 'info', summary: 'History', detail: 'Run deleted.' });
      } else {
        await invoke('history_clear');
        setOpen(null);
        toast({ severity: 'info', summary: 'History', detail: 'History cleared.' });
      }
    } catch (e) {
      toast({ severity: 'error', summary: 'History', detail: errorText(e) });
    }
    await reload();
  }, [confirming, reload, toast]);

  return {
    items,
    more,
    loadMore,
    filter,
    setFilter,
    open,
    openRun,
    close,
    record,
    reload,
    confirming,
    askDelete: (run: HistorySummary) => setConfirming({ kind: 'delete', run }),
    askClear: () => setConfirming({ kind: 'clear' }),
    cancelConfirm: () => setConfirming(null),
    confirmed,
  };
}

export type HistoryState = ReturnType<typeof useHistory>;
