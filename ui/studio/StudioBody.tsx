import { useRef } from 'react';
import { UpdatePill } from '../updates/UpdatePill';
import type { UpdateInfo } from '../updates/updateModel';
import { useAccount } from '../account/useAccount';
import { ConfirmDialog } from '../core/ConfirmDialog';
import { HistoryPanel } from '../history/HistoryPanel';
import { HistoryRunView } from '../history/HistoryRunView';
import { ModelsPanel } from '../library/ModelsPanel';
import { LabLayer } from '../lab/LabLayer';
import { useLab } from '../lab/useLab';
import { ProvidersPanel } from '../library/ProvidersPanel';
import { saveTooltip } from '../scenarios/scenarioList';
import { ScenariosPanel } from '../scenarios/ScenariosPanel';
import { LoadingScreen } from '../core/LoadingScreen';
import { StatusBar } from '../frame/StatusBar';
import { useToastsBelow } from '../core/ToastArea';
import { EditorArea } from './EditorArea';
import { EditorTabsPane } from './EditorTabsPane';
import { MediaInputs } from './MediaInputs';
import { progressText } from '../run/runText';
import { runCost, runCostText } from '../run/costs';
import { batchTotals, jobsOfRun, providerRows } from '../run/batch';
import { PANEL_MAX, PANEL_MIN } from './model/sidePanel';
import { Rail } from './Rail';
import { RequestChrome } from './RequestChrome';
import { ResponsePanel } from './ResponsePanel';
import { StudioDialogs } from './StudioDialogs';
import { TopChrome } from './TopChrome';
import { useSidePanel } from './useSidePanel';
import { useStudio } from './useStudio';

interface Props {
  onOpenSettings: () => void;
  update: UpdateInfo | null;
  onUpdateDismissed: () => void;
}

export function StudioBody({ onOpenSettings, update, onUpdateDismissed }: Props) {
  const s = useStudio();
  const { lib, ws, data, run } = s;
  const stripRef = useRef<HTMLDivElement>(null);
  const panel = useSidePanel();
  const account = useAccount();
  const lab = useLab(account, lib.saved, lib.providers);
  useToastsBelow(stripRef, !lib.providersLoading);

  if (lib.providersLoading) return <LoadingScreen />;

  const openInHistory = (runId: string) => {
    s.batch.closePanel();
    s.setRail('history');
    panel.open();
    void s.history.openRun(runId);
  };
  const going = s.batch.unfinished[0];
  const goingTotals = going ? batchTotals(providerRows(jobsOfRun(s.batch.jobs, going), lib)) : undefined;

  return (
    <div className="shell">
      <TopChrome
        updatePill={update && <UpdatePill info={update} onDismissed={onUpdateDismissed} />}
        onSettings={onOpenSettings}
        onReset={s.reset}
        onSave={s.scenarios.saveAction}
        saveDisabled={!data.variants.editor.trim()}
        saveTooltip={saveTooltip(!data.variants.editor.trim(), !!s.scenarios.loadedId)}
        account={account}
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
            {s.rail === 'history' && (
              <HistoryPanel
                items={s.history.items}
                filter={s.history.filter}
                openId={s.history.open?.summary.run_id}
                more={s.history.more}
                onFilter={s.history.setFilter}
                badges={s.batch.badges}
                onOpen={(r) => void s.history.openRun(r)}
                onDelete={s.history.askDelete}
                onClear={s.history.askClear}
                onMore={() => void s.history.loadMore()}
              />
            )}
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
                onAddProvider={() => s.setProviderDialog({ editing: null })}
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
                onRemove={s.providerRemoval.ask}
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
            onRetryFailed={run.canRetryFailed ? () => void run.retryFailed() : undefined}
            budget={data.budget ?? ''}
            onBudget={(budget) => s.patch({ budget })}
            cost={runCostText(runCost(run.results))}
            inputSource={data.inputSource}
            onInputSource={(inputSource) => s.patch({ inputSource })}
            rowCount={data.cases.rows.length}
            selectedCount={s.selectedRowCount}
            repeat={data.repeat}
            onRepeat={(repeat) => s.patch({ repeat })}
            onRunBatch={s.askBatch}
            batchStarting={s.batch.starting}
            batchGoing={
              going && goingTotals
                ? {
                    text: s.batch.badges.get(going) ?? '',
                    providersDone: goingTotals.providersDone,
                    providers: goingTotals.providers,
                    onShow: () => s.batch.openPanel(going),
                  }
                : undefined
            }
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
                cases={ws.cases}
                caseNames={ws.caseNames}
                selectedRows={data.selectedRows}
                caseActions={s.cases}
                casesKey={ws.tableEpoch}
                selected={data.selected}
                providers={lib.providers}
                paramsText={data.paramsText}
                onParams={s.setParamsText}
                judgeModels={s.judgeModels}
                onLabPress={lab.press}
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
              s.history.open ? (
                <HistoryRunView
                  key={s.history.open.summary.run_id}
                  run={s.history.open}
                  items={s.history.items}
                  providers={lib.providers}
                  current={run.results}
                  restoreDisabled={run.running}
                  onRestore={s.restoreHistory}
                  onDelete={() => s.history.open && s.history.askDelete(s.history.open.summary)}
                  onBatch={
                    s.history.open && s.batch.badges.has(s.history.open.summary.run_id)
                      ? () => s.history.open && s.batch.openPanel(s.history.open.summary.run_id)
                      : undefined
                  }
                  onClose={s.history.close}
                />
              ) : (
                <ResponsePanel
                  variants={s.snap}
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
              )
            }
          />
        </main>
      </div>
      <StatusBar account={account} errors={run.results.filter((r) => r.status === 'failed').length} />
      <StudioDialogs s={s} onOpenHistory={openInHistory} />
      <LabLayer
        lab={lab}
        editorText={data.variants.editor}
        selectedKeys={data.selected}
        providers={lib.providers}
        onApply={s.applyText}
        onAddVariants={s.addVariants}
        signIn={lab.signIn}
      />
      {s.history.confirming && (
        <ConfirmDialog
          header={s.history.confirming.kind === 'clear' ? 'Clear history' : 'Delete run'}
          message={
            s.history.confirming.kind === 'clear'
              ? 'Delete every stored run and its media files? This cannot be undone.'
              : 'Delete this run and its media files? This cannot be undone.'
          }
          action={s.history.confirming.kind === 'clear' ? 'Clear history' : 'Delete'}
          onConfirm={() => void s.history.confirmed()}
          onCancel={s.history.cancelConfirm}
        />
      )}
    </div>
  );
}
