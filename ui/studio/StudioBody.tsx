import { useRef } from 'react';
import { ModelsPanel } from '../library/ModelsPanel';
import { ProvidersPanel } from '../library/ProvidersPanel';
import { saveTooltip } from '../scenarios/scenarioList';
import { ScenariosPanel } from '../scenarios/ScenariosPanel';
import { LoadingScreen } from '../shell/LoadingScreen';
import { StatusBar } from '../shell/StatusBar';
import { useToastsBelow } from '../shell/ToastArea';
import { EditorArea } from './EditorArea';
import { EditorTabsPane } from './EditorTabsPane';
import { MediaInputs } from './MediaInputs';
import { progressText } from './model/runText';
import { PANEL_MAX, PANEL_MIN } from './model/sidePanel';
import { Rail } from './Rail';
import { RequestChrome } from './RequestChrome';
import { ResponsePanel } from './ResponsePanel';
import { StudioDialogs } from './StudioDialogs';
import { TopChrome } from './TopChrome';
import { useSidePanel } from './useSidePanel';
import { useStudio } from './useStudio';

export function StudioBody({ onOpenSettings }: { onOpenSettings: () => void }) {
  const s = useStudio();
  const { lib, ws, data, run } = s;
  const stripRef = useRef<HTMLDivElement>(null);
  const panel = useSidePanel();
  useToastsBelow(stripRef, !lib.providersLoading);

  if (lib.providersLoading) return <LoadingScreen />;

  return (
    <div className="shell">
      <TopChrome
        onSettings={onOpenSettings}
        onReset={s.reset}
        onSave={s.scenarios.saveAction}
        saveDisabled={!data.variants.editor.trim()}
        saveTooltip={saveTooltip(!data.variants.editor.trim(), !!s.scenarios.loadedId)}
      />
      <div className="mainRow">
        <aside className="leftDock">
          <Rail
            value={s.rail}
            onChange={(t) => {
              s.setRail(t);
              panel.open();
            }}
            collapsed={panel.collapsed}
            onToggleCollapse={panel.toggle}
          />
          <div className="sidePanel" hidden={panel.collapsed} style={{ width: panel.width }}>
            {s.rail === 'scenarios' && (
              <ScenariosPanel
                items={s.scenarios.items}
                filter={s.scenarios.filter}
                loadedId={s.scenarios.loadedId}
                onFilter={s.scenarios.setFilter}
                onNew={s.reset}
                onLoad={s.scenarios.load}
                onDelete={(sc) => void s.scenarios.remove(sc)}
              />
            )}
            {s.rail === 'models' && (
              <ModelsPanel
                shown={s.shownModels}
                providers={lib.providers}
                selected={data.selected}
                search={data.search}
                running={run.running}
                onSearch={(search) => s.patch({ search })}
                onToggle={s.toggle}
                onAdd={() => s.setModelDialog({ editing: null })}
                onEdit={(m) => s.setModelDialog({ editing: m })}
                onRemove={(m) => void s.removeModel(m)}
              />
            )}
            {s.rail === 'providers' && (
              <ProvidersPanel
                providers={lib.providers}
                kinds={lib.kinds}
                onAdd={() => s.setProviderDialog({ editing: null })}
                onEdit={(p) => s.setProviderDialog({ editing: p })}
              />
            )}
          </div>
          {!panel.collapsed && (
            <div
              className="sidePanelResize"
              role="separator"
              aria-orientation="vertical"
              aria-label="Resize side panel"
              aria-valuemin={PANEL_MIN}
              aria-valuemax={PANEL_MAX}
              aria-valuenow={panel.width}
              tabIndex={0}
              onPointerDown={panel.startResize}
              onKeyDown={(e) => {
                if (e.key === 'ArrowLeft') panel.resizeTo(panel.width - 20);
                if (e.key === 'ArrowRight') panel.resizeTo(panel.width + 20);
              }}
            />
          )}
        </aside>
        <main className="centerColumn">
          <RequestChrome
            scenarioName={s.scenarioShown}
            models={data.selected.length}
            variantsWithText={s.snap.filter((v) => v.text.trim()).length}
            running={run.running}
            editorBlank={!data.variants.editor.trim()}
            progress={progressText(run.results)}
            onRun={s.startRun}
            onStop={run.stop}
            stripRef={stripRef}
          />
          <EditorArea
            tabs={
              <EditorTabsPane
                index={s.tab}
                onIndex={s.setTab}
                variants={data.variants}
                onEditor={ws.setEditor}
                dots={s.dots}
                running={run.running}
                variantActions={s.variantActions}
                names={ws.names}
                values={data.values}
                onValue={s.setValue}
                selected={data.selected}
                providers={lib.providers}
                paramsText={data.paramsText}
                onParams={s.setParamsText}
              />
            }
            media={
              s.hasFal ? (
                <MediaInputs
                  models={s.selectedModels}
                  slots={ws.slots}
                  paths={data.attachmentPaths}
                  files={ws.uploadFiles}
                  onChoose={(slot) => void s.media.choose(slot)}
                  onClear={s.media.clear}
                />
              ) : null
            }
            response={
              <ResponsePanel
                variants={data.variants.variants}
                selected={data.selected}
                results={run.results}
                selectedKey={run.selectedKey}
                providers={lib.providers}
                onSelectKey={run.setSelectedKey}
                onExpand={s.expandCell}
                onCompare={() => run.setCompareOpen(true)}
                onExport={() => s.exporter.setOpen(true)}
                scenario={s.scenarioShown}
              />
            }
          />
        </main>
      </div>
      <StatusBar />
      <StudioDialogs s={s} />
    </div>
  );
}
