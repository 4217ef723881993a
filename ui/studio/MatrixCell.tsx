import { memo } from 'react';
import { useToast } from '../shell/toast';
import type { RunJob } from './runJob';

const PREVIEW_CHARS = 1200;

interface Props {
  variantId: string;
  modelKey: string;
  job: RunJob | undefined;
  onExpand: (variantId: string, key: string) => void;
}

function badge(job: RunJob | undefined): [string, string] {
  if (!job) return ['queued', 'cellQueued'];
  if (job.status === 'completed') return ['done', 'cellDone'];
  if (job.status === 'failed') return ['failed', 'cellFailed'];
  return ['running', 'cellRunning'];
}

export const MatrixCell = memo(function MatrixCell({ variantId, modelKey, job, onExpand }: Props) {
  const toast = useToast();
  const [status, cls] = badge(job);
  const text = job?.outputText;
  const copy = () => {
    void navigator.clipboard
      ?.writeText(text ?? '')
      .then(() => toast({ severity: 'info', summary: 'Copied', detail: 'Output copied to clipboard.', life: 1500 }))
      .catch(() => {});
  };
  return (
    <td className="matrixCell">
      <div className="cellHead">
        <span className={`cellBadge ${cls}`}>{status}</span>
        {job?.eval && (
          <span
            className={job.eval.passed ? 'evalMark evalPass' : 'evalMark evalFail'}
            title={job.eval.passed ? 'All evaluators passed' : 'One or more evaluators failed'}
          >
            eval {job.eval.passed ? '✓' : '✗'}
          </span>
        )}
      </div>
      {!job ? (
        <div className="cellText">…</div>
      ) : job.error ? (
        <div className="cellError">{job.error}</div>
      ) : text ? (
        <div className="cellText">{text.length > PREVIEW_CHARS ? text.slice(0, PREVIEW_CHARS) + '…' : text}</div>
      ) : (
        <div className="cellText cellMuted">{job.status === 'running' ? '' : 'No output'}</div>
      )}
      <div className="cellFoot">
        <span>{typeof job?.latencyMs === 'number' ? `${(job.latencyMs / 1000).toFixed(2)}s` : '—'}</span>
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
    </td>
  );
});
