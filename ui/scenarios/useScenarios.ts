import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { isJsonObject } from '../lib/types';
import { errorText, invoke } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import type { RunJob } from '../run/runJob';
import type { StudioState } from '../run/studioState';
import {
  dialogName,
  EMPTY_FORM,
  formOf,
  loadedDetail,
  outputsFailedDetail,
  parseTags,
  RESTORE_FAILED,
  saveName,
  toScenarioItems,
  type ScenarioForm,
  type ScenarioItem,
} from './scenarioList';
import { scenarioFolder } from '../run/mediaLayout';
import { keepCases, TABLE_FILE, tableOfSaved } from '../run/caseSaved';
import { sessionScenario, type SessionScenario } from './session';
import {
  hasSnapshotRuns,
  restoreSnapshot,
  saveRunMedia,
  type KeptAssets,
  type MediaIo,
  type SavedAsset,
} from '../run/snapshot';

/** What the scenario library needs from the studio. */
export interface ScenarioHost {
  editor: string;
  paramsText: string;
  results: readonly RunJob[];
  label: (key: string) => string;
  /** Throws when the parameters text is not JSON. */
  buildState: () => StudioState;
  applyState: (state: unknown) => void;
  clearResults: () => void;
  replaceResults: (results: RunJob[]) => void;
}

/** The workspace's tie to a scenario. */
export interface ScenarioLink {
  loadedId: string | null;
  form: ScenarioForm;
  kept: KeptAssets;
}

export const mediaIo: MediaIo = {
  download: (url, relativePath) => invoke('download_url_to_downloads', { url, relativePath }),
  write: (relativePath, bytes) => invoke('write_bytes_to_downloads', { relativePath, bytes }),
  async read(url) {
    const res = await fetch(url);
    if (!res.ok) throw new Error(`HTTP ${res.status}`);
    return new Uint8Array(await res.arrayBuffer());
  },
};

export async function localAddress(relativePath: string): Promise<string> {
  const path = await invoke('resolve_downloads_path', { relativePath });
  return invoke('plugin:asset|convert_file_src', { path });
}

export function useScenarios(host: ScenarioHost, toast: ShowToast) {
  const [items, setItems] = useState<ScenarioItem[]>([]);
  const [filter, setFilter] = useState('');
  const [loadedId, setLoadedId] = useState<string | null>(null);
  const [form, setForm] = useState<ScenarioForm>(EMPTY_FORM);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [saving, setSaving] = useState(false);
  // Restored assets remember the entry they came from, so a later save keeps them.
  const kept = useRef<KeptAssets>(new Map());
  // A restore that finishes after another load or a Reset is dropped.
  const loads = useRef(0);

  const reload = useCallback(async () => {
    try {
      setItems(toScenarioItems(await invoke('scenarios_list')));
    } catch (e) {
      toast({ severity: 'error', summary: 'Scenarios', detail: errorText(e) });
    }
  }, [toast]);

  useEffect(() => {
    void reload();
  }, [reload]);

  const loadedName = loadedId ? (items.find((s) => s.scenario_id === loadedId)?.name ?? null) : null;

  const load = (s: ScenarioItem) => {
    const gen = ++loads.current;
    host.applyState(s.studio_state ?? {});
    host.clearResults();
    kept.current = new Map();
    const snap = isJsonObject(s.studio_state) ? s.studio_state.lastRunSnapshot : undefined;
    if (hasSnapshotRuns(snap)) {
      restoreSnapshot(snap, localAddress)
        .then((restored) => {
          if (loads.current !== gen) return;
          kept.current = restored.kept;
          host.replaceResults(restored.results);
        })
        .catch((e: unknown) => {
          if (loads.current === gen)
            toast({ severity: 'warn', summary: 'Saved results', detail: errorText(e) || RESTORE_FAILED });
        });
    }
    setLoadedId(s.scenario_id);
    setForm(formOf(s));
    toast({ severity: 'success', summary: 'Scenario', detail: loadedDetail(s.name) });
  };

  /**
   * Reset: the workspace forgets the scenario, its form and any pending restore. Results put
   * on screen from elsewhere (a stored run) bring the saved entries of their media, so a later
   * save copies those files.
   */
  const forget = useCallback((media: KeptAssets = new Map()) => {
    loads.current++;
    kept.current = media;
    setLoadedId(null);
    setForm(EMPTY_FORM);
    setDialogOpen(false);
  }, []);

  /** What `forget` drops, for an Undo to give back with `restoreLink`. */
  const link = (): ScenarioLink => ({ loadedId, form, kept: kept.current });
  const restoreLink = useCallback((l: ScenarioLink) => {
    loads.current++;
    kept.current = l.kept;
    setLoadedId(l.loadedId);
    setForm(l.form);
  }, []);

  const save = async () => {
    if (!host.editor.trim()) {
      return toast({ severity: 'warn', summary: 'Scenario', detail: 'Enter a prompt before saving.' });
    }
    const update = !!loadedId?.trim();
    const name = saveName(form.name, host.editor, update, new Date());
    let state: StudioState;
    try {
      state = host.buildState();
    } catch {
      return toast({ severity: 'error', summary: 'Scenario', detail: 'Invalid model JSON.' });
    }
    const scenarioId = update && loadedId ? loadedId : crypto.randomUUID();
    setSaving(true);
    try {
      // A large table goes to a file beside the scenario's media; a failed write saves nothing.
      const table = tableOfSaved(state.testCases);
      if (table)
        state = { ...state, testCases: await keepCases(table, scenarioFolder(scenarioId) + TABLE_FILE, mediaIo.write) };
      try {
        const snapshot = await saveRunMedia(host.results, scenarioId, host.label, mediaIo, kept.current, new Date());
        if (snapshot) state = { ...state, lastRunSnapshot: snapshot as unknown as StudioState['lastRunSnapshot'] };
      } catch (e) {
        toast({ severity: 'warn', summary: 'Output files', detail: outputsFailedDetail(errorText(e)) });
      }
      const description = form.description.trim();
      const saved = await invoke('scenarios_save', {
        input: {
          scenarioId,
          name: name.trim(),
          description: description || null,
          tags: parseTags(form.tags),
          studioState: state,
        },
      });
      setLoadedId(saved.scenario_id);
      setForm((f) => ({ ...f, name: saved.name }));
      setDialogOpen(false);
      void reload();
      toast({ severity: 'success', summary: 'Scenario', detail: update ? 'Scenario updated.' : 'Scenario saved.' });
    } catch (e) {
      toast({ severity: 'error', summary: 'Scenario', detail: errorText(e) });
    } finally {
      setSaving(false);
    }
  };

  /** The header action: a loaded scenario is updated at once, otherwise the dialog opens. */
  const saveAction = () => {
    if (loadedId?.trim()) return void save();
    setForm((f) => ({ ...f, name: dialogName(f.name, host.editor, new Date()) }));
    setDialogOpen(true);
  };

  /** Stores a deleted scenario again as it was listed; it becomes the loaded one again if it was. */
  const undoDelete = async (s: ScenarioItem, relinkIf: number | null) => {
    try {
      await invoke('scenarios_save', {
        input: {
          scenarioId: s.scenario_id,
          name: s.name,
          description: s.description,
          tags: s.tags,
          studioState: s.studio_state ?? {},
        },
      });
    } catch (e) {
      return toast({ severity: 'error', summary: 'Scenario', detail: errorText(e) });
    }
    // Not when another scenario was loaded, or the studio was reset, in the meantime.
    if (relinkIf !== null && loads.current === relinkIf) setLoadedId((id) => id ?? s.scenario_id);
    void reload();
  };

  /**
   * Once a deletion can no longer be undone its media go, unless results on screen still show
   * them (a save as a new scenario copies them); start-up removes such leftovers.
   */
  const dropMedia = (scenarioId: string) => {
    const folder = scenarioFolder(scenarioId);
    if ([...kept.current.values()].some((a) => a.relativePath.startsWith(folder))) return;
    invoke('scenarios_remove_media', { scenarioId }).catch(() => {});
  };

  const remove = async (s: ScenarioItem) => {
    try {
      await invoke('scenarios_delete', { scenarioId: s.scenario_id });
    } catch (e) {
      return toast({ severity: 'error', summary: 'Scenario', detail: errorText(e) });
    }
    const wasLoaded = s.scenario_id === loadedId;
    const gen = loads.current;
    if (wasLoaded) setLoadedId(null);
    void reload();
    toast({
      severity: 'info',
      summary: 'Scenario',
      detail: 'Deleted.',
      action: {
        label: 'Undo',
        run: () => void undoDelete(s, wasLoaded ? gen : null),
        expire: () => dropMedia(s.scenario_id),
      },
    });
  };

  /** The recent session's link to the loaded scenario and its form. */
  const relink = useCallback((link: SessionScenario) => {
    setLoadedId(link.id);
    setForm(link.form);
  }, []);

  /** Counts loads and Resets; what the recent session restores after one is dropped. */
  const generation = useCallback(() => loads.current, []);

  /** Restored files of the recent session's results, so a save keeps them. */
  const adopt = useCallback((entries: ReadonlyMap<string, SavedAsset>) => {
    const next = new Map(kept.current);
    for (const [url, entry] of entries) next.set(url, entry);
    kept.current = next;
  }, []);

  const keptAssets = useCallback((): KeptAssets => kept.current, []);
  const session = useMemo(() => sessionScenario(loadedId, form), [loadedId, form]);

  return {
    items,
    filter,
    setFilter,
    loadedId,
    loadedName,
    form,
    setForm,
    dialogOpen,
    setDialogOpen,
    saving,
    load,
    save,
    saveAction,
    remove,
    forget,
    session,
    relink,
    generation,
    adopt,
    keptAssets,
    link,
    restoreLink,
  };
}

export type ScenarioLibrary = ReturnType<typeof useScenarios>;
