import { InputText } from 'primereact/inputtext';
import { filterScenarios, type ScenarioItem } from './scenarioList';

interface Props {
  items: ScenarioItem[];
  filter: string;
  loadedId: string | null;
  onFilter: (f: string) => void;
  onNew: () => void;
  onLoad: (s: ScenarioItem) => void;
  onDelete: (s: ScenarioItem) => void;
}

export function ScenariosPanel(p: Props) {
  const shown = filterScenarios(p.items, p.filter);
  return (
    <div className="panel">
      <div className="panelHeader">
        <span className="panelTitle">Scenarios</span>
        <button
          type="button"
          className="iconBtn"
          title="New scenario — clear prompt and studio state"
          aria-label="New scenario — clear prompt and studio state"
          onClick={p.onNew}
        >
          <i aria-hidden="true" className="pi pi-plus" />
        </button>
      </div>
      <InputText
        className="panelSearch"
        placeholder="Filter scenarios"
        value={p.filter}
        onChange={(e) => p.onFilter(e.target.value)}
      />
      <div className="panelList treeList">
        {shown.length === 0 && <div className="panelEmpty">No scenarios match.</div>}
        {shown.map((s) => (
          <div
            className={s.scenario_id === p.loadedId ? 'treeRow scenarioRow scenarioRowLoaded' : 'treeRow scenarioRow'}
            key={s.scenario_id}
          >
            <button type="button" className="treeItem" onClick={() => p.onLoad(s)}>
              <span className="treeBadge treeBadgeScn">SCN</span>
              <span className="treeText">
                <span className="treeName">{s.name}</span>
                {s.description && <span className="treeItemMeta">{s.description}</span>}
                {s.tags.length > 0 && (
                  <span className="treeTags" aria-label={`Tags: ${s.tags.join(', ')}`}>
                    {s.tags.map((t, i) => (
                      <span className="treeTag" key={`${i}:${t}`}>
                        {t}
                      </span>
                    ))}
                  </span>
                )}
              </span>
            </button>
            <button
              type="button"
              className="iconBtn danger scenarioDelete"
              title="Delete"
              aria-label={`Delete ${s.name}`}
              onClick={(e) => {
                e.stopPropagation();
                p.onDelete(s);
              }}
            >
              <i aria-hidden="true" className="pi pi-trash" />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
