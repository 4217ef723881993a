import { Dialog } from 'primereact/dialog';
import type { ReactNode } from 'react';
import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import type { RunJob } from '../run/runJob';
import { latencyTokens } from '../run/usage';
import { useReturnFocus } from '../core/dialogKeys';
import { runCost, runCostText, withCostText } from '../run/costs';
import { compareRuns, deltaText, flippedRules, textSides, verdictFlip } from './historyModel';
import type { DiffPart } from './textDiff';
import './costs.css';

/** One run of a comparison: its name on each card and its results. */
export interface CompareSide {
  title: string;
  results: RunJob[];
}

function Marked({ parts }: { parts: DiffPart[] }) {
  return (
    <pre className="jobText">
      {parts.map((p, i) =>
        p.kind === 'same' ? (
          <span key={i}>{p.text}</span>
        ) : p.kind === 'removed' ? (
          <del key={i} className="diffRemoved">
            {p.text}
          </del>
        ) : (
          <ins key={i} className="diffAdded">
            {p.text}
          </ins>
        ),
      )}
    </pre>
  );
}

function Side({ job, title, parts }: { job?: RunJob; title: string; parts?: DiffPart[] }) {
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
            {job.status === 'completed' ? ` · ${withCostText('', job)}` : ''}
          </div>
          {job.status === 'failed' ? (
            <pre className="jobError">{job.error || 'Error'}</pre>
          ) : parts ? (
            <Marked parts={parts} />
          ) : (
            <pre className="jobText">{job.outputText || '—'}</pre>
          )}
        </>
      )}
    </div>
  );
}

interface Props {
  header: string;
  /** The earlier or stored side, shown on the left; differences are marked against it. */
  a: CompareSide;
  b: CompareSide;
  providers: ProviderDto[];
  variantLabel: (id: string | undefined) => string;
  /** A chosen run is still being read. */
  reading?: boolean;
  /** Controls above the cells, such as the choice of runs. */
  children?: ReactNode;
  onClose: () => void;
}

export default function HistoryCompareDialog(p: Props) {
  const { a, b, providers, variantLabel } = p;
  useReturnFocus();
  const cells = p.reading ? [] : compareRuns(a.results, b.results);
  return (
    <Dialog visible header={p.header} style={{ width: '72rem', maxWidth: '95vw' }} onHide={p.onClose}>
      {p.children}
      {!p.reading && (
        <div className="historyCosts">
          {[a, b].map((side) => (
            <span key={side.title}>
              {side.title}: {runCostText(runCost(side.results)) || '—'}
            </span>
          ))}
        </div>
      )}
      <div className="historyCompare">
        {cells.map((c) => {
          const sides = textSides(c);
          const flip = verdictFlip(c);
          const rules = flippedRules(c.before?.eval, c.after?.eval);
          return (
            <div className={flip ? 'historyCell historyVerdictChanged' : 'historyCell'} key={c.key}>
              <div className="historyCellHead">
                <b>
                  {variantLabel(c.variantId)} · {modelLabel(c.modelKey, providers)}
                </b>
                {flip && (
                  <span className="evalMark evalFail" title="The evaluator verdict changed">
                    verdict {flip}
                  </span>
                )}
                <span className="historyDelta">{deltaText(c)}</span>
              </div>
              {rules.length > 0 && <div className="historyRules">{rules.join(' · ')}</div>}
              <div className="historyPair">
                <Side job={c.before} title={a.title} parts={sides?.before} />
                <Side job={c.after} title={b.title} parts={sides?.after} />
              </div>
            </div>
          );
        })}
        {p.reading ? (
          <div className="cellMuted">Reading the runs…</div>
        ) : (
          cells.length === 0 && <div className="cellMuted">Neither run has results.</div>
        )}
      </div>
    </Dialog>
  );
}
