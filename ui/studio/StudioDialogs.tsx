import { lazy, Suspense } from 'react';
import { ConfirmDialog } from '../core/ConfirmDialog';
import { modelLabel } from '../lib/modelKey';
import { batchFinished, providerRows } from '../run/batch';
import { expandedRow, rowTitle } from '../run/caseGrid';
import type { StudioModel } from './useStudio';

const ProviderDialog = lazy(() => import('../library/ProviderDialog'));
const RemoveProviderDialog = lazy(() => import('../library/RemoveProviderDialog'));
const SavedModelDialog = lazy(() => import('../library/SavedModelDialog'));
const CompareDialog = lazy(() => import('./CompareDialog'));
const ExpandDialog = lazy(() => import('../results/ExpandDialog'));
const SaveScenarioDialog = lazy(() => import('../scenarios/SaveScenarioDialog'));
const ExportDialog = lazy(() => import('../export/ExportDialog'));
const EstimateDialog = lazy(() => import('./EstimateDialog'));
const BatchConfirmDialog = lazy(() => import('./BatchConfirmDialog'));
const BatchRunDialog = lazy(() => import('./BatchRunDialog'));

interface Props {
  s: StudioModel;
  /** Shows the run in the History screen. */
  onOpenHistory: (runId: string) => void;
}

/** Every dialog the studio opens; each is loaded the first time it is needed. */
export function StudioDialogs({ s, onOpenHistory }: Props) {
  const { lib, run, expand, batch } = s;
  const expandVariant = expand ? s.data.variants.variants.find((v) => v.id === expand.variantId) : undefined;
  return (
    <Suspense fallback={null}>
      {s.providerDialog && (
        <ProviderDialog
          editing={s.providerDialog.editing}
          kinds={lib.kinds}
          onClose={() => s.setProviderDialog(null)}
          onSaved={s.onProviderSaved}
        />
      )}
      {s.providerRemoval.asking && (
        <RemoveProviderDialog
          provider={s.providerRemoval.asking.provider}
          models={s.providerRemoval.asking.models}
          onConfirm={() => void s.providerRemoval.confirm()}
          onCancel={s.providerRemoval.cancel}
        />
      )}
      {s.modelDialog && (
        <SavedModelDialog
          editing={s.modelDialog.editing}
          providers={lib.providers}
          onClose={() => s.setModelDialog(null)}
          onSaved={s.onModelSaved}
        />
      )}
      {s.estimate && <EstimateDialog text={s.estimate.text} onAnswer={s.answerEstimate} />}
      {batch.asking && <BatchConfirmDialog question={batch.asking} onAnswer={(go) => void batch.answer(go)} />}
      {batch.shown && (
        <BatchRunDialog
          rows={providerRows(batch.shownJobs, lib)}
          finished={batchFinished(batch.shownJobs)}
          facts={batch.shownFacts}
          onCancelBatch={batch.askCancel}
          onOpenHistory={() => onOpenHistory(batch.shown!)}
          onClose={batch.closePanel}
        />
      )}
      {batch.cancelAsking && (
        <ConfirmDialog
          header="Cancel batch"
          message="Cancel this batch run at its providers? Answers already in stay in History; the other calls fail with “Cancelled”."
          action="Cancel batch"
          icon="pi pi-ban"
          cancelLabel="Keep running"
          onConfirm={() => void batch.answerCancel(true)}
          onCancel={() => void batch.answerCancel(false)}
        />
      )}
      {run.compareOpen && (
        <CompareDialog
          results={run.results}
          variants={s.data.variants.variants}
          providers={lib.providers}
          onClose={() => run.setCompareOpen(false)}
        />
      )}
      {s.scenarios.dialogOpen && (
        <SaveScenarioDialog
          form={s.scenarios.form}
          saving={s.scenarios.saving}
          editorBlank={!s.data.variants.editor.trim()}
          onForm={s.scenarios.setForm}
          onSave={() => void s.scenarios.save()}
          onClose={() => s.scenarios.setDialogOpen(false)}
        />
      )}
      {s.exporter.open && (
        <ExportDialog
          options={s.exporter.options}
          format={s.exporter.format}
          hasResults={run.results.length > 0}
          onOptions={s.exporter.setOptions}
          onFormat={s.exporter.setFormat}
          onClose={() => s.exporter.setOpen(false)}
          onExport={() =>
            s.exporter.run({
              loadedId: s.scenarios.loadedId,
              loadedName: s.scenarios.loadedName,
              editor: s.data.variants.editor,
              variants: s.snap,
              values: s.data.values,
              paramsText: s.data.paramsText,
              results: run.results,
              label: s.label,
            })
          }
        />
      )}
      {expand && expand.rowId === undefined && (
        <ExpandDialog
          title={expandVariant ? `${expandVariant.label} · ${modelLabel(expand.key, lib.providers)}` : 'Result'}
          job={run.results.find((r) => r.variantId === expand.variantId && r.key === expand.key)}
          onClose={() => s.setExpand(null)}
        />
      )}
      {expand && expand.rowId !== undefined && (
        <ExpandDialog
          {...expandedRow(run.results, expand.variantId, expand.key, expand.rowId, (samples) =>
            [expandVariant?.label ?? 'Result', modelLabel(expand.key, lib.providers), rowTitle(samples)].join(' · '),
          )}
          onClose={() => s.setExpand(null)}
        />
      )}
    </Suspense>
  );
}
