import { Dialog } from 'primereact/dialog';
import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import type { RunJob } from '../studio/model/runJob';
import { latencyTokens } from '../studio/model/usage';
import { useReturnFocus } from '../shell/dialogKeys';
import { compareRuns, deltaText } from './historyModel';

function Side({ job, title }: { job?: RunJob; title: string }) {
  return (
    <div className="historySide">
      <div className="historySideTitle">{title}</div>
      {!job ? (
        <div className="cellMuted">Not in this run</div>
      ) : (
        <>
          <div className="historySideFacts">
            {job.status}
            {job.eval ? ` · eval ${job.eval.passed ? '✓' : '✗'}` : ''}
            {latencyTokens(job.latencyMs, job.usage) ? ` · ${latencyTokens(job.latencyMs, job.usage)}` : ''}
          </div>
          {job.status === 'failed' ? (
            <pre className="jobError">{job.error || 'Error'}</pre>
          ) : (
            <pre className="jobText">{job.outputText || '—'}</pre>
          )}
        </>
      )}
    </div>
  );
}

interface Props {
  stored: RunJob[];
  current: RunJob[];
  providers: ProviderDto[];
  variantLabel: (id: string | undefined) => string;
  onClose: () => void;
}

export default function HistoryCompareDialog({ stored, current, providers, variantLabel, onClose }: Props) {
  useReturnFocus();
  const cells = compareRuns(stored, current);
  return (
    <Dialog visible header="Compare with current run" style={{ width: '72rem', maxWidth: '95vw' }} onHide={onClose}>
      <div className="historyCompare">
        {cells.map((c) => (
          <div className={c.verdictChanged ? 'historyCell historyVerdictChanged' : 'historyCell'} key={c.key}>
            <div className="historyCellHead">
              <b>
                {variantLabel(c.variantId)} · {modelLabel(c.modelKey, providers)}
              </b>
              {c.verdictChanged && (
                <span className="evalMark evalFail" title="The evaluator verdict changed">
                  verdict changed
                </span>
              )}
              <span className="historyDelta">{deltaText(c)}</span>
            </div>
            <div className="historyPair">
              <Side job={c.before} title="Stored run" />
              <Side job={c.after} title="Current run" />
            </div>
          </div>
        ))}
      </div>
    </Dialog>
  );
}
