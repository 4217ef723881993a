import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';
import { modelLabel, providerLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { AssetGallery } from '../results/AssetGallery';
import { FailureText } from '../results/FailureText';
import { resultTitle } from '../run/display';
import { cellKey, type RunJob } from '../run/runJob';
import { latencyTokens } from '../run/usage';
import type { PromptVariant } from '../run/variants';
import { costText } from '../run/costs';

export default function CompareDialog({
  results,
  variants,
  providers,
  onClose,
}: {
  results: RunJob[];
  variants: PromptVariant[];
  providers: ProviderDto[];
  onClose: () => void;
}) {
  useReturnFocus();
  return (
    <Dialog visible header="Compare Results" style={{ width: '60rem', maxWidth: '95vw' }} onHide={onClose}>
      <div className="compareGrid">
        {results.map((r) => (
          <div className="compareCard" key={cellKey(r.variantId, r.key)}>
            <div className="compareTitle">{resultTitle(r, variants, modelLabel(r.key, providers))}</div>
            <div>Status: {r.status}</div>
            {typeof r.latencyMs === 'number' && <div>Latency: {latencyTokens(r.latencyMs, r.usage)}</div>}
            {r.status === 'completed' && <div>Cost: {costText(r.costUsd)}</div>}
            <div>Eval: {r.eval ? (r.eval.passed ? 'Passed' : 'Failed') : 'N/A'}</div>
            {r.outputAssets?.length ? (
              <AssetGallery assets={r.outputAssets} />
            ) : r.status === 'failed' ? (
              <FailureText error={r.error || 'Error'} provider={providerLabel(r.providerId, providers)} />
            ) : (
              <pre className="jobText">{r.outputText || '—'}</pre>
            )}
          </div>
        ))}
      </div>
    </Dialog>
  );
}
