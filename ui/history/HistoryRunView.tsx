import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { JobPanel } from '../results/JobPanel';
import { Matrix } from '../results/Matrix';
import { expandedRow, hasRows, rowTitle } from '../run/caseGrid';
import { usageByModel } from '../run/usage';
import { ResultTabs } from '../results/ResultTabs';
import { runCost, runCostText } from '../run/costs';
import { lazy, Suspense, useState } from 'react';
import type { RunJob } from '../run/runJob';
import { countsText, runTime, type HistorySummary } from './historyModel';
import type { OpenRun } from './useHistory';

const CaseGrid = lazy(() => import('../results/CaseGrid'));
const ExpandDialog = lazy(() => import('../results/ExpandDialog'));
const HistoryCompareDialog = lazy(() => import('./HistoryCompareDialog'));
const HistoryPairDialog = lazy(() => import('./HistoryPairDialog'));

interface Props {
  run: OpenRun;
  /** The stored runs listed, to compare with. */
  items: readonly HistorySummary[];
  providers: ProviderDto[];
  /** The results on screen in the studio, to compare with. */
  current: RunJob[];
  restoreDisabled: boolean;
  onRestore: () => void;
  onDelete: () => void;
  onClose: () => void;
  /** Shows the batch run's progress; absent for a run that was not a batch. */
  onBatch?: () => void;
}

/** A stored run, read-only, where the live results are otherwise shown. */
export function HistoryRunView(p: Props) {
  const { run } = p;
  const [selectedKey, setSelectedKey] = useState(run.results[0]?.key ?? '');
  const [comparing, setComparing] = useState<'current' | 'stored' | null>(null);
  const [expand, setExpand] = useState<{ variantId: string; key: string; rowId?: string } | null>(null);
  const variantLabel = (id: string | undefined) => run.variants.find((v) => v.id === (id ?? 'v1'))?.label ?? id ?? '';
  const job = run.results.find((r) => r.key === selectedKey) ?? run.results[0];
  const modelTokens = [...usageByModel(run.results)].map(([key, usage]) => ({
    key,
    label: modelLabel(key, p.providers),
    usage,
  }));
  const byRows = hasRows(run.results);
  return (
    <div className={byRows ? 'responsePanel historyRunView responsePanelGrid' : 'responsePanel historyRunView'}>
      <div className="responseTitleRow">
        <span className="responseTitle">History · {runTime(run.summary.started_at)}</span>
        <button type="button" className="actionButton" disabled={p.restoreDisabled} onClick={p.onRestore}>
          <i aria-hidden="true" className="pi pi-replay" /> Restore workspace
        </button>
        <button
          type="button"
          className="actionButton"
          disabled={!p.current.some((r) => r.status !== 'running')}
          onClick={() => setComparing('current')}
        >
          <i aria-hidden="true" className="pi pi-th-large" /> Compare with current run
        </button>
        <button
          type="button"
          className="actionButton"
          disabled={p.items.length < 2}
          onClick={() => setComparing('stored')}
        >
          <i aria-hidden="true" className="pi pi-clone" /> Compare runs
        </button>
        {p.onBatch && (
          <button type="button" className="actionButton" onClick={p.onBatch}>
            <i aria-hidden="true" className="pi pi-clock" /> Batch status
          </button>
        )}
        <button type="button" className="actionButton" onClick={p.onDelete}>
          <i aria-hidden="true" className="pi pi-trash" /> Delete
        </button>
        <button type="button" className="actionButton" onClick={p.onClose}>
          <i aria-hidden="true" className="pi pi-times" /> Close
        </button>
      </div>
      <div className="responseScenario">
        {run.summary.prompt_line || '(empty prompt)'} · {countsText(run.summary)}
        {runCost(run.results).priced > 0 && ` · ${runCostText(runCost(run.results))}`}
      </div>
      <div className="responseBody">
        {byRows ? (
          <Suspense fallback={null}>
            <CaseGrid
              results={run.results}
              variants={run.variants}
              providers={p.providers}
              onExpand={(variantId, key, rowId) => setExpand({ variantId, key, rowId })}
            />
          </Suspense>
        ) : run.variants.length > 1 ? (
          <Matrix
            variants={run.variants}
            models={run.models}
            results={run.results}
            providers={p.providers}
            onExpand={(variantId, key) => setExpand({ variantId, key })}
          />
        ) : job ? (
          <>
            <ResultTabs results={run.results} selectedKey={job.key} providers={p.providers} onSelect={setSelectedKey} />
            <JobPanel job={job} modelTokens={modelTokens} runCost={runCostText(runCost(run.results))} />
          </>
        ) : (
          <p className="tabHint">This run has no results.</p>
        )}
      </div>
      <Suspense fallback={null}>
        {comparing === 'current' && (
          <HistoryCompareDialog
            header="Compare with current run"
            a={{ title: 'Stored run', results: run.results }}
            b={{ title: 'Current run', results: p.current }}
            providers={p.providers}
            variantLabel={variantLabel}
            onClose={() => setComparing(null)}
          />
        )}
        {comparing === 'stored' && (
          <HistoryPairDialog items={p.items} first={run} providers={p.providers} onClose={() => setComparing(null)} />
        )}
        {expand?.rowId !== undefined && (
          <ExpandDialog
            {...expandedRow(run.results, expand.variantId, expand.key, expand.rowId, (samples) =>
              [
                variantLabel(expand.variantId || undefined),
                modelLabel(expand.key, p.providers),
                rowTitle(samples),
              ].join(' · '),
            )}
            onClose={() => setExpand(null)}
          />
        )}
        {expand && expand.rowId === undefined && (
          <ExpandDialog
            title={`${variantLabel(expand.variantId)} · ${modelLabel(expand.key, p.providers)}`}
            job={run.results.find((r) => (r.variantId ?? 'v1') === expand.variantId && r.key === expand.key)}
            onClose={() => setExpand(null)}
          />
        )}
      </Suspense>
    </div>
  );
}
