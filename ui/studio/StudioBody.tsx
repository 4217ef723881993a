import { lazy, Suspense, useCallback, useEffect, useMemo, useState } from 'react';
import { useExport } from '../export/useExport';
import { savedModelMatches } from '../library/library';
import { ModelsPanel } from '../library/ModelsPanel';
import { ProvidersPanel } from '../library/ProvidersPanel';
import { useLibrary } from '../library/useLibrary';
import { modelLabel, parseModelKey } from '../lib/modelKey';
import type { ProviderDto, SavedModel } from '../lib/types';
import { errorText, invoke } from '../shell/bridge';
import { saveTooltip } from '../scenarios/scenarioList';
import { ScenariosPanel } from '../scenarios/ScenariosPanel';
import { useScenarios } from '../scenarios/useScenarios';
import { LoadingScreen } from '../shell/LoadingScreen';
import { useFalMarkers } from '../shell/settingsContext';
import { StatusBar } from '../shell/StatusBar';
import { useToast } from '../shell/toast';
import { EditorArea } from './EditorArea';
import { EditorTabs } from './EditorTabs';
import { MediaInputs } from './MediaInputs';
import { ParamsTab } from './ParamsTab';
import { PromptTab } from './PromptTab';
import { Rail, type RailTab } from './Rail';
import { RequestChrome } from './RequestChrome';
import { ResponsePanel } from './ResponsePanel';
import { SelectionTab } from './SelectionTab';
import { savedModelByKey, toggleSelection, visibleModels } from './selection';
import { TopChrome } from './TopChrome';
import { useMediaInputs } from './useMediaInputs';
import { useRecentSession } from './useRecentSession';
import { useRun } from './useRun';
import { useWorkspace } from './useWorkspace';
import { ValuesTab } from './ValuesTab';
import { VariantBar } from './VariantBar';
import { addVariant, addWouldDuplicate, deleteVariant, renameVariant, snapshot, switchVariant } from './variants';

const ProviderDialog = lazy(() => import('../library/ProviderDialog'));
const SavedModelDialog = lazy(() => import('../library/SavedModelDialog'));
const CompareDialog = lazy(() => import('./CompareDialog'));
const ExpandDialog = lazy(() => import('./ExpandDialog'));
const SaveScenarioDialog = lazy(() => import('../scenarios/SaveScenarioDialog'));
const ExportDialog = lazy(() => import('../export/ExportDialog'));

export function StudioBody({ onOpenSettings }: { onOpenSettings: () => void }) {
  const toast = useToast();
  const lib = useLibrary(toast);
  const ws = useWorkspace(lib.saved, toast);
  const { data, patch, setData } = ws;
  useRecentSession(data, setData);
  const run = useRun(toast);
  const markers = useFalMarkers();
  const media = useMediaInputs(ws, toast);

  const [rail, setRail] = useState<RailTab>('models');
  const [tab, setTab] = useState(0);
  const [providerDialog, setProviderDialog] = useState<{ editing: ProviderDto | null } | null>(null);
  const [modelDialog, setModelDialog] = useState<{ editing: SavedModel | null } | null>(null);
  const [expand, setExpand] = useState<{ variantId: string; key: string } | null>(null);

  const { results, selectedKey, setSelectedKey, running } = run;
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
  const exporter = useExport(toast);
  const scenarioShown = scenarios.loadedId ? (scenarios.loadedName ?? scenarios.loadedId) : undefined;
  useEffect(() => {
    if (results.length && !results.some((r) => r.key === selectedKey)) setSelectedKey(results[0].key);
  }, [results, selectedKey, setSelectedKey]);

  const snap = useMemo(() => snapshot(data.variants), [data.variants]);
  const shownModels = useMemo(
    () => visibleModels(lib.saved, data.selected, (m) => savedModelMatches(m, lib.providers, data.search)),
    [lib.saved, lib.providers, data.selected, data.search],
  );
  const selectedModels = useMemo(
    () => data.selected.map((k) => savedModelByKey(lib.saved, k)).filter((m): m is SavedModel => !!m),
    [data.selected, lib.saved],
  );
  const hasFal = data.selected.some(
    (k) => lib.providers.find((p) => p.id === parseModelKey(k).providerId)?.provider_kind === 'fal',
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

  const removeModel = useCallback(
    async (m: SavedModel) => {
      try {
        await invoke('saved_models_remove', { id: m.id });
      } catch (e) {
        return toast({ severity: 'error', summary: 'Models', detail: errorText(e) });
      }
      const key = `${m.providerId}::${m.modelId}`;
      setData((d) => ({ ...d, selected: d.selected.filter((k) => k !== key) }));
      void lib.reloadSaved();
      toast({ severity: 'info', summary: 'Models', detail: 'Model removed from list.' });
    },
    [lib, setData, toast],
  );

  const setParamsText = useCallback((paramsText: string) => patch({ paramsText }), [patch]);

  const reset = () => {
    setData((d) => ({
      ...d,
      selected: [],
      search: '',
      values: {},
      paramsText: '{}',
      attachmentPaths: {},
      variants: { ...d.variants, editor: '' },
    }));
    ws.setUploadFiles(() => ({}));
    run.clearResults();
    run.setCompareOpen(false);
    setExpand(null);
    scenarios.forget();
    exporter.setOpen(false);
    toast({ severity: 'info', summary: 'Studio', detail: 'Cleared.' });
  };

  const startRun = () =>
    void run.run({
      selected: data.selected,
      snapshot: snap,
      values: data.values,
      paramsText: data.paramsText,
      slots: ws.slots,
      attachmentPaths: data.attachmentPaths,
      uploadFiles: ws.uploadFiles,
      setUploadFiles: ws.setUploadFiles,
      providers: lib.providers,
      markers,
    });

  if (lib.providersLoading) return <LoadingScreen />;

  const variantBar = (
    <VariantBar
      variants={data.variants.variants}
      activeId={data.variants.activeId}
      duplicate={addWouldDuplicate(data.variants)}
      running={running}
      results={results}
      onSwitch={(id) => ws.updateVariants((s) => switchVariant(s, id))}
      onRename={(id, label) => ws.updateVariants((s) => renameVariant(s, id, label))}
      onDelete={(id) => {
        if (running) return;
        ws.updateVariants((s) => deleteVariant(s, id));
        run.setResults((list) => list.filter((r) => r.variantId !== id));
      }}
      onAdd={() => {
        if (!running) ws.updateVariants((s) => addVariant(s, !addWouldDuplicate(s)));
      }}
    />
  );

  const expandVariant = expand ? data.variants.variants.find((v) => v.id === expand.variantId) : undefined;

  return (
    <div className="shell">
      <TopChrome
        onSettings={onOpenSettings}
        onReset={reset}
        onSave={scenarios.saveAction}
        saveDisabled={!data.variants.editor.trim()}
        saveTooltip={saveTooltip(!data.variants.editor.trim(), !!scenarios.loadedId)}
      />
      <div className="mainRow">
        <aside className="leftDock">
          <Rail value={rail} onChange={setRail} />
          <div className="sidePanel">
            {rail === 'scenarios' && (
              <ScenariosPanel
                items={scenarios.items}
                filter={scenarios.filter}
                loadedId={scenarios.loadedId}
                onFilter={scenarios.setFilter}
                onNew={reset}
                onLoad={scenarios.load}
                onDelete={(s) => void scenarios.remove(s)}
              />
            )}
            {rail === 'models' && (
              <ModelsPanel
                shown={shownModels}
                providers={lib.providers}
                selected={data.selected}
                search={data.search}
                running={running}
                onSearch={(search) => patch({ search })}
                onToggle={toggle}
                onAdd={() => setModelDialog({ editing: null })}
                onEdit={(m) => setModelDialog({ editing: m })}
                onRemove={(m) => void removeModel(m)}
              />
            )}
            {rail === 'providers' && (
              <ProvidersPanel
                providers={lib.providers}
                kinds={lib.kinds}
                onAdd={() => setProviderDialog({ editing: null })}
                onEdit={(p) => setProviderDialog({ editing: p })}
              />
            )}
          </div>
        </aside>
        <main className="centerColumn">
          <RequestChrome
            scenarioName={scenarioShown}
            models={data.selected.length}
            variantsWithText={snap.filter((v) => v.text.trim()).length}
            running={running}
            editorBlank={!data.variants.editor.trim()}
            onRun={startRun}
          />
          <EditorArea
            tabs={
              <EditorTabs
                index={tab}
                onIndex={setTab}
                prompt={<PromptTab editor={data.variants.editor} onEditor={ws.setEditor} variantBar={variantBar} />}
                values={
                  <ValuesTab
                    names={ws.names}
                    values={data.values}
                    onValue={(n, v) => setData((d) => ({ ...d, values: { ...d.values, [n]: v } }))}
                  />
                }
                selection={<SelectionTab selected={data.selected} providers={lib.providers} />}
                params={<ParamsTab paramsText={data.paramsText} onParams={setParamsText} />}
              />
            }
            media={
              hasFal ? (
                <MediaInputs
                  models={selectedModels}
                  slots={ws.slots}
                  paths={data.attachmentPaths}
                  files={ws.uploadFiles}
                  onChoose={(s) => void media.choose(s)}
                  onClear={media.clear}
                />
              ) : null
            }
            response={
              <ResponsePanel
                variants={data.variants.variants}
                selected={data.selected}
                results={results}
                selectedKey={selectedKey}
                providers={lib.providers}
                onSelectKey={setSelectedKey}
                onExpand={(variantId, key) => setExpand({ variantId, key })}
                onCompare={() => run.setCompareOpen(true)}
                onExport={() => exporter.setOpen(true)}
                scenario={scenarioShown}
              />
            }
          />
        </main>
      </div>
      <StatusBar />
      <Suspense fallback={null}>
        {providerDialog && (
          <ProviderDialog
            editing={providerDialog.editing}
            kinds={lib.kinds}
            onClose={() => setProviderDialog(null)}
            onSaved={() => {
              setProviderDialog(null);
              void lib.reloadProviders();
            }}
          />
        )}
        {modelDialog && (
          <SavedModelDialog
            editing={modelDialog.editing}
            providers={lib.providers}
            onClose={() => setModelDialog(null)}
            onSaved={(rename) => {
              setModelDialog(null);
              if (rename) {
                setData((d) => ({ ...d, selected: d.selected.map((k) => (k === rename.from ? rename.to : k)) }));
                setSelectedKey((k) => (k === rename.from ? rename.to : k));
              }
              void lib.reloadSaved();
            }}
          />
        )}
        {run.compareOpen && (
          <CompareDialog results={results} providers={lib.providers} onClose={() => run.setCompareOpen(false)} />
        )}
        {scenarios.dialogOpen && (
          <SaveScenarioDialog
            form={scenarios.form}
            saving={scenarios.saving}
            editorBlank={!data.variants.editor.trim()}
            onForm={scenarios.setForm}
            onSave={() => void scenarios.save()}
            onClose={() => scenarios.setDialogOpen(false)}
          />
        )}
        {exporter.open && (
          <ExportDialog
            options={exporter.options}
            format={exporter.format}
            hasResults={results.length > 0}
            onOptions={exporter.setOptions}
            onFormat={exporter.setFormat}
            onClose={() => exporter.setOpen(false)}
            onExport={() =>
              exporter.run({
                loadedId: scenarios.loadedId,
                loadedName: scenarios.loadedName,
                editor: data.variants.editor,
                values: data.values,
                paramsText: data.paramsText,
                results,
                label,
              })
            }
          />
        )}
        {expand && (
          <ExpandDialog
            title={expandVariant ? `${expandVariant.label} · ${modelLabel(expand.key, lib.providers)}` : 'Result'}
            job={results.find((r) => r.variantId === expand.variantId && r.key === expand.key)}
            onClose={() => setExpand(null)}
          />
        )}
      </Suspense>
    </div>
  );
}
