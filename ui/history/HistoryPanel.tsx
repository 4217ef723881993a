import { InputText } from 'primereact/inputtext';
import { countsText, filterRuns, runTime, type HistorySummary } from './historyModel';

interface Props {
  items: HistorySummary[];
  filter: string;
  openId?: string;
  /** Batch runs' progress, e.g. "Batch: 2 of 3 providers done", by run id. */
  badges?: ReadonlyMap<string, string>;
  more: boolean;
  onFilter: (f: string) => void;
  onOpen: (r: HistorySummary) => void;
  onDelete: (r: HistorySummary) => void;
  onClear: () => void;
  onMore: () => void;
}

export function HistoryPanel(p: Props) {
  const shown = filterRuns(p.items, p.filter);
  return (
    <div className="panel">
      <div className="panelHeader">
        <span className="panelTitle">History</span>
        <button
          type="button"
          className="iconBtn danger"
          title="Clear history"
          aria-label="Clear history"
          disabled={!p.items.length}
          onClick={p.onClear}
        >
          <i aria-hidden="true" className="pi pi-trash" />
        </button>
      </div>
      <InputText
        className="panelSearch"
        placeholder="Filter by prompt"
        value={p.filter}
        onChange={(e) => p.onFilter(e.target.value)}
      />
      <div className="panelList treeList">
        {shown.length === 0 && <div className="panelEmpty">{p.items.length ? 'No runs match.' : 'No runs yet.'}</div>}
        {shown.map((r) => (
          <div
            className={r.run_id === p.openId ? 'treeRow historyRow scenarioRowLoaded' : 'treeRow historyRow'}
            key={r.run_id}
          >
            <button type="button" className="treeItem" onClick={() => p.onOpen(r)}>
              <span className="treeText">
                <span className="treeItemMeta historyTime">{runTime(r.started_at)}</span>
                <span className="treeName historyPrompt">{r.prompt_line || '(empty prompt)'}</span>
                <span className="treeItemMeta historyCounts">{countsText(r)}</span>
                {p.badges?.has(r.run_id) && <span className="treeItemMeta historyBatch">{p.badges.get(r.run_id)}</span>}
              </span>
            </button>
            <button
              type="button"
              className="iconBtn danger"
              title="Delete"
              aria-label={`Delete run ${runTime(r.started_at)}`}
              onClick={(e) => {
                e.stopPropagation();
                p.onDelete(r);
              }}
            >
              <i aria-hidden="true" className="pi pi-trash" />
            </button>
          </div>
        ))}
        {p.more && (
          <button type="button" className="linkBtn" onClick={p.onMore}>
            Load older runs
          </button>
        )}
      </div>
    </div>
  );
}
