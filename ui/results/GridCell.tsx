import { memo } from 'react';
import { providerLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { cellState, groupSamples, meanLatency, passRate, passRateText } from '../run/caseGrid';
import { cellPreview, latencySeconds } from '../run/display';
import { failureSummary } from '../run/failure';
import type { RunJob } from '../run/runJob';
import { Verdicts } from './Verdicts';
import { WaitText } from './WaitText';

interface Props {
  variantId: string;
  modelKey: string;
  rowId: string;
  /** The cell's samples; the same list as long as none of them changed. */
  samples: readonly RunJob[];
  providers: ProviderDto[];
  onOpen: (cell: { variantId: string; key: string; rowId: string }) => void;
}

const BADGE_CLASS = { queued: 'cellQueued', done: 'cellDone', failed: 'cellFailed', running: 'cellRunning' };

/** A failure as its one-line summary; the expand dialog has the whole text. */
function failureLine(error: string, samples: readonly RunJob[], providers: ProviderDto[]) {
  const provider = providerLabel(samples[0]?.providerId ?? '', providers);
  return failureSummary(error, provider) ?? error;
}

export const GridCell = memo(function GridCell({ variantId, modelKey, rowId, samples, providers, onOpen }: Props) {
  const state = cellState(samples);
  const rate = passRate(samples);
  const groups = groupSamples(samples);
  const waiting = samples.find((s) => s.status === 'running' && s.wait)?.wait;
  const pending = samples.filter((s) => s.status === 'running').length;
  const many = samples.length > 1;
  const latency = meanLatency(samples);
  const open = () => onOpen({ variantId, key: modelKey, rowId });
  return (
    <div className="caseGridCell" role="cell" onClick={open}>
      <div className="cellHead">
        <span className={`cellBadge ${BADGE_CLASS[state]}`}>{state}</span>
        {rate && (
          <span
            className={rate.passed === rate.evaluated ? 'evalMark evalPass' : 'evalMark evalFail'}
            title="Samples whose evaluators all passed"
          >
            {passRateText(rate)}
          </span>
        )}
        {many && pending > 0 && <span className="cellMuted">{pending} running</span>}
      </div>
      {!samples.length ? (
        <div className="cellText cellMuted">…</div>
      ) : !groups.length ? (
        waiting ? (
          <WaitText wait={waiting} />
        ) : (
          <div className="cellText cellMuted">…</div>
        )
      ) : !many ? (
        groups[0].kind === 'failed' ? (
          <div className="cellError caseGridOne">{failureLine(groups[0].text, samples, providers)}</div>
        ) : (
          <>
            <div className={groups[0].text ? 'cellText caseGridOne' : 'cellText cellMuted'}>
              {groups[0].text ? cellPreview(groups[0].text) : 'No output'}
            </div>
            <Verdicts outcome={samples[0].eval} className="caseGridVerdicts" />
          </>
        )
      ) : (
        <ul className="caseGridGroups">
          {groups.map((g) => (
            <li
              key={`${g.kind}:${g.text}`}
              className={g.kind === 'failed' ? 'caseGridGroup cellError' : 'caseGridGroup'}
            >
              <span className="caseGridCount">×{g.count}</span>{' '}
              {g.kind === 'failed' ? failureLine(g.text, samples, providers) : cellPreview(g.text) || 'No output'}
            </li>
          ))}
        </ul>
      )}
      <div className="cellFoot">
        <span>{latency === undefined ? '—' : `${many ? 'mean ' : ''}${latencySeconds(latency)}`}</span>
        {samples.length > 0 && (
          <button type="button" className="linkBtn">
            Expand
          </button>
        )}
      </div>
    </div>
  );
});
