import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useExport } from '../export/useExport';
import { useHistory } from '../history/useHistory';
import { savedModelMatches } from '../library/library';
import { useLibrary } from '../library/useLibrary';
import { useProviderRemoval } from '../library/useProviderRemoval';
import { familyOfProvider, isMediaFamily } from '../lib/kinds';
import { modelKey, modelLabel, parseModelKey } from '../lib/modelKey';
import type { JsonObject, ProviderDto, SavedModel } from '../lib/types';
import { restoreSessionResults, sessionScenarioOf } from '../scenarios/session';
import { localAddress, useScenarios } from '../scenarios/useScenarios';
import { errorText, invoke } from '../core/bridge';
import { useFalMarkers } from '../core/settingsContext';
import { useToast } from '../core/toast';
import type { VariantActions } from './EditorTabsPane';
import { variantDots, type VariantDot } from '../run/display';
import type { RailTab } from './Rail';
import { failUnanswered } from '../run/runJob';
import { gateRun } from './model/runGate';
import { planPrompts, planRun, runKeyRefusal } from './model/runPlan';
import { STOPPED } from '../run/runText';
import { workspaceIsBlank } from '../run/studioState';
import { savedModelByKey, toggleSelection, visibleModels } from '../run/selection';
import { addVariant, addWouldDuplicate, appendVariants, renameVariant, snapshot, switchVariant } from '../run/variants';
import { useEditorUndo } from './useEditorUndo';
import { useMediaInputs } from './useMediaInputs';
import { useRecentSession } from './useRecentSession';
import { useRun, type RunEnd } from './useRun';
import { useBatch } from './useBatch';
import { useWorkspace } from './useWorkspace';
import { useCases } from './useCases';
import { EMPTY_TABLE, runRows, type CaseRow } from '../run/testCases';

/** The cell the expand dialog shows; a run over test cases also names the row. */
export type Expanded = { variantId: string; key: string; rowId?: string };

export const NO_ROWS = 'The Test cases table has no rows to run.';
export const NO_SELECTED_ROWS = 'No rows are selected in the Test cases tab.';

/** The studio's state and the actions its layout wires to controls. */
export function useStudio() {
  const toast = useToast();
  const lib = useLibrary(toast);
  const ws = useWorkspace(lib.saved, toast);
  const { data, patch, setData } = ws;
  // The history records each finished run with the workspace it was started from.
  const finished = useRef<(end: RunEnd) => void>(() => {});
  const onFinished = useCallback((end: RunEnd) => finished.current(end), []);
  const run = useRun(toast, onFinished);
  const ranWith = useRef<{ state: unknown; scenarioId: string | null }>({ state: {}, scenarioId: null });
  const markers = useFalMarkers();
  const media = useMediaInputs(ws, toast);
  const cases = useCases({ shown: ws.cases, names: ws.caseNames, setData, newTable: ws.newTable }, toast);

  const [rail, setRail] = useState<RailTab>('models');
  const [tab, setTab] = useState(0);
  const [providerDialog, setProviderDialog] = useState<{ editing: ProviderDto | null } | null>(null);
  const [modelDialog, setModelDialog] = useState<{ editing: SavedModel | null } | null>(null);
  const [expand, setExpand] = useState<Expanded | null>(null);
  /** The estimate asked about before a large run, with the budget that run goes with. */
  const [estimate, setEstimate] = useState<{ text: string; budget: number | null } | null>(null);
  // Costs are worked out when each answer arrives, at the prices saved by then.
  const savedNow = useRef(lib.saved);
  savedNow.current = lib.saved;

  const { results, selectedKey, setSelectedKey, running } = run;
  // Stable, so the matrix's memoized cells skip the flushes that leave them unchanged.
  const expandCell = useCallback(
    (variantId: string, key: string, rowId?: string) => setExpand({ variantId, key, rowId }),
    [],
  );
  const label = useCallback((key: string) => modelLabel(key, lib.providers), [lib.providers]);
  const scenarios = useScenarios(
    {
      editor: data.variants.editor,
      paramsText: data.paramsText,
      results,
      label,
      buildState: ws.buildState,
      applyState: ws.applyState,
      clearResults: run.clearResults,
      replaceResults: (list) => {
        run.setResults(list);
        setSelectedKey(list[0]?.key ?? '');
      },
    },
    toast,
  );
  // The recent session also keeps the loaded scenario's link and the results on screen.
  const restoreSession = (payload: JsonObject) => {
    ws.loadCasesFile(payload.testCases);
    const link = sessionScenarioOf(payload.scenario);
    if (link) scenarios.relink(link);
    if (!Array.isArray(payload.results) || !payload.results.length) return;
    const gen = scenarios.generation();
    restoreSessionResults(payload.results, localAddress)
      .then(({ results: restored, kept }) => {
        // A scenario loaded, a Reset or a run meanwhile wins.
        if (scenarios.generation() !== gen) return;
        run.setResults((list) => (list.length ? list : restored));
        scenarios.adopt(kept);
      })
      .catch(() => {});
  };
  useRecentSession(data, setData, { scenario: scenarios.session, results, kept: scenarios.keptAssets }, restoreSession);
  const exporter = useExport(toast);
  const history = useHistory(label, toast);
  finished.current = (end) => history.record({ ...end, ...ranWith.current });
  // The native side records a batch run's results; the list, and the run when it is open, are read again.
  const batch = useBatch(toast, (runId) => {
    void history.reload();
    if (history.open?.summary.run_id === runId) void history.openRun(runId);
  });
  const scenarioShown = scenarios.loadedId ? (scenarios.loadedName ?? scenarios.loadedId) : undefined;
  useEffect(() => {
    if (results.length && !results.some((r) => r.key === selectedKey)) setSelectedKey(results[0].key);
  }, [results, selectedKey, setSelectedKey]);

  const snap = useMemo(() => snapshot(data.variants), [data.variants]);
  const selectedRowCount = useMemo(
    () => runRows(data.cases, 'selected', new Set(data.selectedRows)).length,
    [data.cases, data.selectedRows],
  );
  const shownModels = useMemo(
    () => visibleModels(lib.saved, data.selected, (m) => savedModelMatches(m, lib.providers, data.search)),
    [lib.saved, lib.providers, data.selected, data.search],
  );
  const selectedModels = useMemo(
    () => data.selected.map((k) => savedModelByKey(lib.saved, k)).filter((m): m is SavedModel => !!m),
    [data.selected, lib.saved],
  );
  const judgeModels = useMemo(
    () =>
      lib.saved
        .filter((m) => m.modality === 'text')
        .map((m) => ({ label: label(modelKey(m.providerId, m.modelId)), value: modelKey(m.providerId, m.modelId) })),
    [lib.saved, label],
  );
  const hasFal = data.selected.some((k) =>
    isMediaFamily(familyOfProvider(lib.providers, lib.kinds, parseModelKey(k).providerId)),
  );

  const toggle = useCallback(
    (key: string) => {
      if (running) return;
      const out = toggleSelection(data.selected, key, lib.saved);
      if ('warning' in out) toast({ severity: 'warn', summary: 'Models', detail: out.warning });
      else patch({ selected: out.selected });
    },
    [running, data.selected, lib.saved, toast, patch],
  );

  /** Undo of a removal: the model is added again (under a new id) and selected again if it was. */
  const restoreModel = useCallback(
    async (m: SavedModel, wasSelected: boolean) => {
      const { providerId, modelId, displayName, modality, referenceImage, referenceAudio, acceptsFileAttachments } = m;
      const { inputPricePerMTok = null, outputPricePerMTok = null } = m;
      try {
        await invoke('saved_models_add', {
          input: {
            providerId,
            modelId,
            displayName,
            modality,
            referenceImage,
            referenceAudio,
            acceptsFileAttachments,
            inputPricePerMTok,
            outputPricePerMTok,
          },
        });
      } catch (e) {
        return toast({ severity: 'error', summary: 'Models', detail: errorText(e) });
      }
      const key = modelKey(providerId, modelId);
      if (wasSelected) setData((d) => (d.selected.includes(key) ? d : { ...d, selected: [...d.selected, key] }));
      void lib.reloadSaved();
    },
    [lib, setData, toast],
  );

  const removeModel = useCallback(
    async (m: SavedModel) => {
      try {
        await invoke('saved_models_remove', { id: m.id });
      } catch (e) {
        return toast({ severity: 'error', summary: 'Models', detail: errorText(e) });
      }
      const key = modelKey(m.providerId, m.modelId);
      const wasSelected = data.selected.includes(key);
      setData((d) => ({ ...d, selected: d.selected.filter((k) => k !== key) }));
      void lib.reloadSaved();
      toast({
        severity: 'info',
        summary: 'Models',
        detail: 'Model removed from list.',
        action: { label: 'Undo', run: () => void restoreModel(m, wasSelected) },
      });
    },
    [lib, setData, toast, data.selected, restoreModel],
  );

  const setParamsText = useCallback((paramsText: string) => patch({ paramsText }), [patch]);
  const setValue = useCallback(
    (name: string, value: string) => setData((d) => ({ ...d, values: { ...d.values, [name]: value } })),
    [setData],
  );

  /** Takes what Reset and Restore replace; offers the toast's Undo that puts it back. */
  const undoAction = () => {
    if (workspaceIsBlank(data, run.results.length)) return {};
    const before = {
      data,
      files: ws.uploadFiles,
      results: run.results,
      selectedKey: run.selectedKey,
      link: scenarios.link(),
    };
    const undo = () => {
      setData(() => before.data);
      ws.setUploadFiles(() => before.files);
      // Calls of a run that Reset discarded will never answer; their cells read "Stopped".
      run.setResults(failUnanswered(before.results, STOPPED));
      setSelectedKey(before.selectedKey);
      scenarios.restoreLink(before.link);
    };
    return { action: { label: 'Undo', run: undo } };
  };

  const reset = () => {
    const undo = undoAction();
    setData((d) => ({
      ...d,
      selected: [],
      search: '',
      values: {},
      paramsText: '{}',
      attachmentPaths: {},
      variants: { ...d.variants, editor: '' },
      cases: EMPTY_TABLE,
      inputSource: 'values',
      selectedRows: [],
      repeat: 1,
    }));
    ws.setUploadFiles(() => ({}));
    ws.newTable();
    run.clearResults();
    run.setCompareOpen(false);
    setExpand(null);
    scenarios.forget();
    exporter.setOpen(false);
    toast({ severity: 'info', summary: 'Studio', detail: 'Cleared.', ...undo });
  };

  /** The rows the chosen inputs name; a choice of rows that names none refuses the run. */
  const inputRows = (): { rows: CaseRow[] } | { refuse: string } => {
    const rows = runRows(data.cases, data.inputSource, new Set(data.selectedRows));
    if (data.inputSource === 'all' && !rows.length) return { refuse: NO_ROWS };
    if (data.inputSource === 'selected' && !rows.length) return { refuse: NO_SELECTED_ROWS };
    return { rows };
  };

  /** The rows to run, or nothing once the refusal is shown. */
  const rowsToRun = (): CaseRow[] | undefined => {
    const inputs = inputRows();
    if (!('refuse' in inputs)) return inputs.rows;
    toast({ severity: 'warn', summary: 'Test cases', detail: inputs.refuse });
    return undefined;
  };

  /** What a run is planned from: the selection, the prompts, the values and the rows. */
  const planInputs = (rows: CaseRow[]) => ({
    selected: data.selected,
    snapshot: snap,
    values: data.values,
    paramsText: data.paramsText,
    rows,
    repeat: data.repeat,
  });

  /** The workspace a run is recorded with; parameters that are not JSON refuse the run itself. */
  const stateOfRun = (): unknown => {
    try {
      return ws.buildState();
    } catch {
      return {};
    }
  };

  /** Refuses a bad or zero budget and asks before a large run; then starts it. */
  const startRun = () => {
    const rows = rowsToRun();
    if (!rows) return;
    const planned = planRun(planInputs(rows));
    const gate = gateRun({
      budgetText: data.budget,
      prompts: 'plan' in planned ? planPrompts(planned.plan) : undefined,
      params: 'plan' in planned ? planned.plan.params : {},
      models: data.selected.map((k) => savedModelByKey(lib.saved, k)),
    });
    if ('refuse' in gate) return toast(gate.refuse);
    if ('confirm' in gate) return setEstimate({ text: gate.confirm, budget: gate.budget });
    launchRun(gate.go);
  };

  const askBatch = () => {
    const rows = rowsToRun();
    if (!rows) return;
    batch.ask({
      ...planInputs(rows),
      budgetText: data.budget,
      saved: lib.saved,
      providers: lib.providers,
      kinds: lib.kinds,
      studioState: stateOfRun(),
      scenarioId: scenarios.loadedId,
    });
  };

  const launchRun = (budget: number | null) => {
    const inputs = inputRows();
    if ('refuse' in inputs) return;
    ranWith.current = { state: stateOfRun(), scenarioId: scenarios.loadedId };
    if (runnable) history.close();
    void run.run({
      ...planInputs(inputs.rows),
      slots: ws.slots,
      attachmentPaths: data.attachmentPaths,
      uploadFiles: ws.uploadFiles,
      setUploadFiles: ws.setUploadFiles,
      providers: lib.providers,
      kinds: lib.kinds,
      markers,
      priceOf: (key) => savedModelByKey(savedNow.current, key),
      budget,
    });
  };

  const answerEstimate = (go: boolean) => {
    const asked = estimate;
    setEstimate(null);
    if (go && asked) launchRun(asked.budget);
  };

  /** Puts a stored run's workspace and results back into the studio, with an Undo. */
  const restoreHistory = () => {
    const open = history.open;
    if (!open || running) return;
    const undo = undoAction();
    ws.applyState(open.state ?? {});
    run.clearResults();
    run.setResults(open.results);
    setSelectedKey(open.results[0]?.key ?? '');
    run.setCompareOpen(false);
    setExpand(null);
    scenarios.forget(open.kept);
    history.close();
    toast({ severity: 'success', summary: 'History', detail: 'Workspace restored.', ...undo });
  };

  // Ctrl+Enter runs from anywhere in the studio when the Run button could be pressed, and says
  // why not when it could not.
  const runnable = !running && data.selected.length > 0 && !!data.variants.editor.trim();
  const runByKey = useRef(() => {});
  runByKey.current = () => {
    if (running) return;
    const refusal = runKeyRefusal(data.selected.length, !data.variants.editor.trim());
    if (refusal) toast(refusal);
    else startRun();
  };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey) || e.defaultPrevented) return;
      // A dialog owns the keyboard while it is open.
      if (document.querySelector('.p-dialog-mask')) return;
      e.preventDefault();
      runByKey.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  const { updateVariants } = ws;
  const { setResults } = run;
  const undoable = useEditorUndo({ variants: data.variants, results, updateVariants, setResults }, toast);
  const { removeVariant } = undoable;
  const variantActions: VariantActions = useMemo(
    () => ({
      switchTo: (id: string) => updateVariants((s) => switchVariant(s, id)),
      rename: (id: string, label: string) => updateVariants((s) => renameVariant(s, id, label)),
      remove: (id: string) => {
        if (!running) removeVariant(id);
      },
      add: () => {
        if (!running) updateVariants((s) => addVariant(s, !addWouldDuplicate(s)));
      },
    }),
    [updateVariants, removeVariant, running],
  );
  const addVariants = useCallback(
    (items: ReadonlyArray<{ label?: string; text: string }>) => {
      if (!items.length) return;
      // A run in progress keeps its variant list, as the add button does.
      if (running)
        return toast({
          severity: 'warn',
          summary: 'Prompt',
          detail: 'Wait for the run to end before adding variants.',
        });
      updateVariants((s) => appendVariants(s, items));
      toast({
        severity: 'success',
        summary: 'Prompt',
        detail: items.length === 1 ? 'Added 1 variant.' : `Added ${items.length} variants.`,
      });
    },
    [updateVariants, running, toast],
  );
  // Compared by value: the editor re-renders when a dot changes, not on every results flush.
  const dotsText = variantDots(
    results,
    data.variants.variants.map((v) => v.id),
  ).join(' ');
  const dots = useMemo(() => (dotsText ? (dotsText.split(' ') as VariantDot[]) : []), [dotsText]);

  const onModelSaved = (rename?: { from: string; to: string }) => {
    setModelDialog(null);
    if (rename) {
      setData((d) => ({ ...d, selected: d.selected.map((k) => (k === rename.from ? rename.to : k)) }));
      setSelectedKey((k) => (k === rename.from ? rename.to : k));
    }
    void lib.reloadSaved();
  };

  const providerRemoval = useProviderRemoval(
    lib,
    (keep) => setData((d) => ({ ...d, selected: keep(d.selected) })),
    toast,
  );

  const onProviderSaved = () => {
    setProviderDialog(null);
    void lib.reloadProviders();
  };

  return {
    lib,
    ws,
    label,
    scenarios,
    history,
    restoreHistory,
    scenarioShown,
    exporter,
    data,
    patch,
    run,
    media,
    cases,
    selectedRowCount,
    snap,
    shownModels,
    selectedModels,
    judgeModels,
    hasFal,
    rail,
    setRail,
    tab,
    setTab,
    providerDialog,
    setProviderDialog,
    modelDialog,
    setModelDialog,
    expand,
    setExpand,
    estimate,
    answerEstimate,
    expandCell,
    toggle,
    removeModel,
    setParamsText,
    setValue,
    reset,
    startRun,
    batch,
    askBatch,
    applyText: undoable.applyText,
    addVariants,
    variantActions,
    dots,
    onModelSaved,
    onProviderSaved,
    providerRemoval,
  };
}

export type StudioModel = ReturnType<typeof useStudio>;
