import { Button } from 'primereact/button';
import { InputText } from 'primereact/inputtext';
import type { ProviderDto, SavedModel } from '../lib/types';
import { ModelEntry } from './ModelEntry';

interface Props {
  shown: SavedModel[];
  providers: ProviderDto[];
  selected: readonly string[];
  search: string;
  running: boolean;
  onSearch: (text: string) => void;
  onToggle: (key: string) => void;
  onAdd: () => void;
  onAddProvider: () => void;
  onEdit: (m: SavedModel) => void;
  onRemove: (m: SavedModel) => void;
}

export function ModelsPanel(p: Props) {
  return (
    <div className="panel">
      <div className="panelHeader">
        <span className="panelTitle">Models</span>
        <button
          type="button"
          className="iconBtn"
          title="Add model"
          aria-label="Add model"
          disabled={p.providers.length === 0}
          onClick={p.onAdd}
        >
          <i aria-hidden="true" className="pi pi-plus" />
        </button>
        <span className="panelCount">{p.shown.length}</span>
      </div>
      <InputText
        className="panelSearch"
        placeholder="Search saved models"
        value={p.search}
        onChange={(e) => p.onSearch(e.target.value)}
      />
      <div className="panelHint">
        Add models you use often. Selection is filtered by modality and reference options.
      </div>
      <div className="panelList">
        {p.shown.length === 0 && (
          <div className="panelEmpty">No saved models yet. Use + to add a provider model and set its modality.</div>
        )}
        {p.providers.length === 0 && (
          <div className="panelEmpty firstProvider">
            <p>Models come from a provider account. Add one with its API key first.</p>
            <Button label="Add a provider" icon="pi pi-server" size="small" onClick={p.onAddProvider} />
          </div>
        )}
        {p.shown.map((m) => (
          <ModelEntry
            key={m.id}
            model={m}
            providers={p.providers}
            selected={p.selected}
            running={p.running}
            onToggle={p.onToggle}
            onEdit={p.onEdit}
            onRemove={p.onRemove}
          />
        ))}
      </div>
    </div>
  );
}
