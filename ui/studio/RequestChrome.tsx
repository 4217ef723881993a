import { InputText } from 'primereact/inputtext';
import type { Ref } from 'react';
import { endpointSummary, runButtonLabel } from '../run/runText';
import './retry.css';
import './costs.css';

interface Props {
  scenarioName?: string;
  models: number;
  variantsWithText: number;
  running: boolean;
  editorBlank: boolean;
  /** "n of N done" while a run goes. */
  progress: string;
  onRun: () => void;
  onStop: () => void;
  /** Offered after a run with failed cells; absent otherwise. */
  onRetryFailed?: () => void;
  /** The run budget in USD as typed; empty is none. */
  budget: string;
  onBudget: (text: string) => void;
  /** The known cost of the results on screen, e.g. "$0.085 + 2 unpriced". */
  cost: string;
  stripRef?: Ref<HTMLDivElement>;
}

export function RequestChrome(p: Props) {
  return (
    <div className="requestChrome" ref={p.stripRef}>
      <div className="breadcrumb">
        Prompt Studio <span className="breadcrumbSep">›</span> <b>{p.scenarioName ?? 'Untitled scenario'}</b>
      </div>
      <div className="requestBar">
        <div className="endpointField">{endpointSummary(p.models)}</div>
        {p.running && (
          <>
            <span className="runProgress" role="status">
              {p.progress}
            </span>
            <button type="button" className="stopBtn" title="Stop the run" onClick={p.onStop}>
              <i aria-hidden="true" className="pi pi-stop-circle" />
              Stop
            </button>
          </>
        )}
        {p.onRetryFailed && (
          <button type="button" className="retryBtn" title="Run the failed cells again" onClick={p.onRetryFailed}>
            <i aria-hidden="true" className="pi pi-refresh" />
            Retry failed
          </button>
        )}
        {p.cost && (
          <span className="runCost" title="Known cost of these results">
            {p.cost}
          </span>
        )}
        <label className="budgetField">
          Budget (USD)
          <InputText
            value={p.budget}
            inputMode="decimal"
            placeholder="none"
            disabled={p.running}
            onChange={(e) => p.onBudget(e.target.value)}
          />
        </label>
        <button
          type="button"
          className="sendBtn"
          aria-busy={p.running}
          title="Run (Ctrl+Enter)"
          disabled={p.running || p.models === 0 || p.editorBlank}
          onClick={p.onRun}
        >
          <i aria-hidden="true" className={p.running ? 'pi pi-spin pi-spinner' : 'pi pi-bolt'} />
          {runButtonLabel(p.running, p.variantsWithText, p.models)}
        </button>
      </div>
    </div>
  );
}
