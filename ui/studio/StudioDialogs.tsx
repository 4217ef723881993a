import { lazy, Suspense } from 'react';
import { modelLabel } from '../lib/modelKey';
import type { StudioModel } from './useStudio';

const ProviderDialog = lazy(() => import('../library/ProviderDialog'));
const SavedModelDialog = lazy(() => import('../library/SavedModelDialog'));
const CompareDialog = lazy(() => import('./CompareDialog'));
const ExpandDialog = lazy(() => import('./ExpandDialog'));

/** Every dialog the studio opens; each is loaded the first time it is needed. */
export function StudioDialogs({ s }: { s: StudioModel }) {
  const { lib, run, expand } = s;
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
      {s.modelDialog && (
        <SavedModelDialog
          editing={s.modelDialog.editing}
          providers={lib.providers}
          onClose={() => s.setModelDialog(null)}
          onSaved={s.onModelSaved}
        />
      )}
      {run.compareOpen && (
        <CompareDialog results={run.results} providers={lib.providers} onClose={() => run.setCompareOpen(false)} />
      )}
      {expand && (
        <ExpandDialog
          title={expandVariant ? `${expandVariant.label} · ${modelLabel(expand.key, lib.providers)}` : 'Result'}
          job={run.results.find((r) => r.variantId === expand.variantId && r.key === expand.key)}
          onClose={() => s.setExpand(null)}
        />
      )}
    </Suspense>
  );
}
