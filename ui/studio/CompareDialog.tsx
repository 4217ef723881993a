import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../shell/dialogKeys';
import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { AssetGallery } from './AssetGallery';
import { cellKey, type RunJob } from './model/runJob';
import { latencyTokens } from './model/usage';

export default function CompareDialog({
  results,
  providers,
  onClose,
}: {
  results: RunJob[];
  providers: ProviderDto[];
  onClose: () => void;
}) {
  useReturnFocus();
  return (
    <Dialog visible header="Compare Results" style={{ width: '60rem', maxWidth: '95vw' }} onHide={onClose}>
      <div className="compareGrid">
        {results.map((r) => (
          <div className="compareCard" key={cellKey(r.variantId, r.key)}>
            <div className="compareTitle">{modelLabel(r.key, providers)}</div>
            <div>Status: {r.status}</div>
            {typeof r.latencyMs === 'number' && <div>Latency: {latencyTokens(r.latencyMs, r.usage)}</div>}
            <div>Eval: {r.eval ? (r.eval.passed ? 'Passed' : 'Failed') : 'N/A'}</div>
            {r.outputAssets?.length ? (
              <AssetGallery assets={r.outputAssets} />
            ) : r.status === 'failed' ? (
              <pre className="jobError">{r.error || 'Error'}</pre>
            ) : (
              <pre className="jobText">{r.outputText || '—'}</pre>
            )}
          </div>
        ))}
      </div>
    </Dialog>
  );
}
