import { memo } from 'react';
import { useToast } from '../core/toast';
import { CellThumbs } from './CellThumbs';
import { FailureText } from './FailureText';
import { cellBadge, cellPreview, latencySeconds, textBesideAssets } from '../run/display';
import type { RunJob } from '../run/runJob';
import { withTokens } from '../run/usage';
import { WaitText } from './WaitText';
import { withCostText } from '../run/costs';
import { streamShown, withFirstToken } from '../run/streaming';
import { StreamText } from './StreamText';
import { isJudging } from '../run/evaluators';

interface Props {
  variantId: string;
  modelKey: string;
  /** The model's provider by name, for failure summaries. */
  provider: string;
  job: RunJob | undefined;
  onExpand: (variantId: string, key: string) => void;
}

const BADGE_CLASS = { queued: 'cellQueued', done: 'cellDone', failed: 'cellFailed', running: 'cellRunning' };

export const MatrixCell = memo(function MatrixCell({ variantId, modelKey, provider, job, onExpand }: Props) {
  const toast = useToast();
  const status = cellBadge(job);
  const text = job?.outputText;
  const assets = job?.outputAssets ?? [];
  const shownText = text && textBesideAssets(text, assets);
  const streamed = streamShown(job);
  const copy = () => {
    void navigator.clipboard
      ?.writeText(text ?? '')
      .then(() => toast({ severity: 'info', summary: 'Copied', detail: 'Output copied to clipboard.', life: 1500 }))
      .catch(() => {});
  };
  return (
    <td className="matrixCell">
      <div className="cellBody">
        <div className="cellHead">
          <span className={`cellBadge ${BADGE_CLASS[status]}`}>{status}</span>
          {job?.eval &&
            (isJudging(job.eval) ? (
              <span className="evalMark" title="A model is judging this answer">
                judging…
              </span>
            ) : (
              <span
                className={job.eval.passed ? 'evalMark evalPass' : 'evalMark evalFail'}
                title={job.eval.passed ? 'All evaluators passed' : 'One or more evaluators failed'}
              >
                eval {job.eval.passed ? '✓' : '✗'}
              </span>
            ))}
        </div>
        {!job ? (
          <div className="cellText">…</div>
        ) : job.status === 'running' && job.wait ? (
          <WaitText wait={job.wait} />
        ) : streamed && streamed.kind !== 'broken' ? (
          <StreamText text={streamed.text} stopped={streamed.kind === 'stopped'} inCell />
        ) : job.error ? (
          <FailureText error={job.error} provider={provider} inCell partialText={streamed?.text} />
        ) : text || assets.length ? (
          <>
            {assets.length > 0 && <CellThumbs assets={assets} />}
            {shownText && <div className="cellText">{cellPreview(shownText)}</div>}
          </>
        ) : (
          <div className="cellText cellMuted">No output</div>
        )}
        <div className="cellFoot">
          <span>
            {withCostText(
              withTokens(withFirstToken(latencySeconds(job?.latencyMs), job?.firstTokenMs), job?.usage),
              job,
            )}
          </span>
          {text && (
            <span>
              <button type="button" className="linkBtn" onClick={() => onExpand(variantId, modelKey)}>
                Expand
              </button>
              <button type="button" className="linkBtn" onClick={copy}>
                Copy output
              </button>
            </span>
          )}
        </div>
      </div>
    </td>
  );
});
