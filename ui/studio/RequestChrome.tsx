import { InputText } from 'primereact/inputtext';
import { useState, type Ref } from 'react';
import { endpointSummary, runButtonLabel } from '../run/runText';
import { clampRepeat, MAX_REPEAT, runCountLabel, type InputSource } from '../run/testCases';
import './retry.css';
import './costs.css';
import './inputs.css';
import './batch.css';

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
  inputSource: InputSource;
  onInputSource: (source: InputSource) => void;
  /** Rows of the test-case table, and how many of them are checked. */
  rowCount: number;
  selectedCount: number;
  repeat: number;
  onRepeat: (n: number) => void;
  onRunBatch: () => void;
  /** A batch run is being submitted. */
  batchStarting: boolean;
  /** A batch run still going, e.g. "Batch: 1 of 2 providers done"; absent when none is. */
  batchGoing?: { text: string; providersDone: number; providers: number; onShow: () => void };
  stripRef?: Ref<HTMLDivElement>;
}

export function RequestChrome(p: Props) {
  return (
    <div className="requestChrome" ref={p.stripRef}>
      <div className="requestHead">
        <div className="breadcrumb">
          Prompt Studio <span className="breadcrumbSep">›</span> <b>{p.scenarioName ?? 'Untitled scenario'}</b>
        </div>
        {/* On the line above Run, where they take no width from the request bar. */}
        <div className="runInputs">
          <label className="inputsField">
            <span className="fieldCaption">Inputs</span>
            <select
              aria-label="Inputs"
              value={p.inputSource}
              disabled={p.running}
              onChange={(e) => p.onInputSource(e.target.value as InputSource)}
            >
              <option value="values">Values</option>
              <option value="all">{`All rows (${p.rowCount})`}</option>
              <option value="selected">{`Selected rows (${p.selectedCount})`}</option>
            </select>
          </label>
          <RepeatField value={p.repeat} disabled={p.running} onValue={p.onRepeat} />
          <button
            type="button"
            className="batchBtn"
            aria-label="Run as batch"
            title="Run as batch: the providers' batch services answer within hours at about half the price"
            aria-busy={p.batchStarting}
            disabled={p.running || p.batchStarting || p.models === 0 || p.editorBlank}
            onClick={p.onRunBatch}
          >
            <i aria-hidden="true" className={p.batchStarting ? 'pi pi-spin pi-spinner' : 'pi pi-clock'} />
            <span className="batchBtnText">Run as batch</span>
          </button>
          {p.batchGoing && (
            <button
              type="button"
              className="batchPill"
              aria-label={p.batchGoing.text}
              title={`${p.batchGoing.text}. Show the batch run.`}
              onClick={p.batchGoing.onShow}
            >
              <i aria-hidden="true" className="pi pi-spin pi-spinner" />
              {`${p.batchGoing.providersDone}/${p.batchGoing.providers}`}
            </button>
          )}
        </div>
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
          {runCountLabel(
            p.running,
            p.variantsWithText,
            p.models,
            p.inputSource === 'all' ? p.rowCount : p.inputSource === 'selected' ? p.selectedCount : 0,
            p.repeat,
            runButtonLabel(p.running, p.variantsWithText, p.models),
          )}
        </button>
      </div>
    </div>
  );
}

/** A count typed in whole is taken at once; anything else is held to 1–10 when the field is left. */
function RepeatField({ value, disabled, onValue }: { value: number; disabled: boolean; onValue: (n: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  const commit = () => {
    if (text !== null) onValue(clampRepeat(text));
    setText(null);
  };
  return (
    <label className="repeatField" title="Samples per cell">
      <span className="fieldCaption">Repeat</span>
      <input
        type="number"
        aria-label="Repeat"
        min={1}
        max={MAX_REPEAT}
        step={1}
        value={text ?? String(value)}
        disabled={disabled}
        onChange={(e) => {
          const t = e.target.value;
          setText(t);
          if (/^\d+$/.test(t) && clampRepeat(t) === Number(t)) onValue(Number(t));
        }}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === 'Enter') commit();
        }}
      />
    </label>
  );
}
