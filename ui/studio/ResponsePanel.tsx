import { lazy, Suspense } from 'react';
import { modelLabel, providerLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { JobPanel } from '../results/JobPanel';
import { Matrix } from '../results/Matrix';
import { ResultTabs } from '../results/ResultTabs';
import { hasRows } from '../run/caseGrid';
import type { RunJob } from '../run/runJob';
import { usageByModel } from '../run/usage';
import type { PromptVariant } from '../run/variants';
import { runCost, runCostText } from '../run/costs';

// Only runs over test cases need the grid; the page loads it the first time one is shown.
const CaseGrid = lazy(() => import('../results/CaseGrid'));

interface Props {
  /** The variant snapshot (the active variant with the editor's text). */
  variants: PromptVariant[];
  selected: string[];
  results: RunJob[];
  selectedKey: string;
  providers: ProviderDto[];
  onSelectKey: (key: string) => void;
  onExpand: (variantId: string, key: string, rowId?: string) => void;
  onCompare: () => void;
  onExport: () => void;
  /** The loaded scenario's name, or its id when the name is unknown. */
  scenario?: string;
}

export function ResponsePanel(p: Props) {
  const job = p.results.find((r) => r.key === p.selectedKey) ?? p.results[0];
  const modelTokens = [...usageByModel(p.results)].map(([key, usage]) => ({
    key,
    label: modelLabel(key, p.providers),
    usage,
  }));
  const byRows = hasRows(p.results);
  return (
    <div className={byRows ? 'responsePanel responsePanelGrid' : 'responsePanel'}>
      <div className="responseTitleRow">
        <span className="responseTitle">Response</span>
        <button type="button" className="actionButton" disabled={!p.results.length} onClick={p.onExport}>
          <i aria-hidden="true" className="pi pi-download" /> Export
        </button>
        <button
          type="button"
          className="actionButton"
          disabled={!p.results.some((r) => r.status === 'completed')}
          onClick={p.onCompare}
        >
          <i aria-hidden="true" className="pi pi-th-large" /> Compare
        </button>
      </div>
      <div className="responseScenario">{p.scenario ? `Scenario: ${p.scenario}` : '\u00a0'}</div>
      <div className="responseBody">
        {byRows ? (
          <Suspense fallback={null}>
            <CaseGrid results={p.results} variants={p.variants} providers={p.providers} onExpand={p.onExpand} />
          </Suspense>
        ) : p.variants.length > 1 ? (
          <Matrix
            variants={p.variants}
            models={p.selected}
            results={p.results}
            providers={p.providers}
            onExpand={p.onExpand}
          />
        ) : job ? (
          <>
            <ResultTabs
              results={p.results}
              selectedKey={p.selectedKey}
              providers={p.providers}
              onSelect={p.onSelectKey}
            />
            <JobPanel
              job={job}
              provider={providerLabel(job.providerId, p.providers)}
              modelTokens={modelTokens}
              runCost={runCostText(runCost(p.results))}
            />
          </>
        ) : (
          <p className="tabHint">Run a prompt to see the model response here.</p>
        )}
      </div>
    </div>
  );
}
