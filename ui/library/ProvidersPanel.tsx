import { InputText } from 'primereact/inputtext';
import { useState } from 'react';
import type { ProviderDto, ProviderKindOption } from '../lib/types';
import { providerMeta, providerMatches } from './library';

interface Props {
  providers: ProviderDto[];
  kinds: ProviderKindOption[];
  onAdd: () => void;
  onEdit: (p: ProviderDto) => void;
  onRemove: (p: ProviderDto) => void;
}

export function ProvidersPanel({ providers, kinds, onAdd, onEdit, onRemove }: Props) {
  const [filter, setFilter] = useState('');
  const shown = providers.filter((p) => providerMatches(p, kinds, filter));
  return (
    <div className="panel">
      <div className="panelHeader">
        <span className="panelTitle">Providers</span>
        <button type="button" className="iconBtn" title="Add provider" aria-label="Add provider" onClick={onAdd}>
          <i aria-hidden="true" className="pi pi-plus" />
        </button>
      </div>
      <InputText
        className="panelSearch"
        placeholder="Filter providers"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
      />
      <div className="panelList">
        {shown.length === 0 && <div className="panelEmpty">No providers yet.</div>}
        {shown.map((p) => (
          <div className="treeRow providerRow" key={p.id}>
            <span className="treeBadge treeBadgeProv">AI</span>
            <div className="treeText">
              <div className="treeName">{p.name}</div>
              <div className="treeMeta">{providerMeta(p, kinds)}</div>
            </div>
            <button
              type="button"
              className="iconBtn"
              title="Edit"
              aria-label={`Edit ${p.name}`}
              onClick={() => onEdit(p)}
            >
              <i aria-hidden="true" className="pi pi-pencil" />
            </button>
            <button
              type="button"
              className="iconBtn danger"
              title="Remove"
              aria-label={`Remove ${p.name}`}
              onClick={() => onRemove(p)}
            >
              <i aria-hidden="true" className="pi pi-trash" />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
