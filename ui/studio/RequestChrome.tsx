import { endpointSummary, runButtonLabel } from './model/runText';

interface Props {
  scenarioName?: string;
  models: number;
  variantsWithText: number;
  running: boolean;
  editorBlank: boolean;
  onRun: () => void;
}

export function RequestChrome(p: Props) {
  return (
    <div className="requestChrome">
      <div className="breadcrumb">
        Prompt Studio <span className="breadcrumbSep">›</span> <b>{p.scenarioName ?? 'Untitled scenario'}</b>
      </div>
      <div className="requestBar">
        <div className="endpointField">{endpointSummary(p.models)}</div>
        <button
          type="button"
          className="sendBtn"
          aria-busy={p.running}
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
