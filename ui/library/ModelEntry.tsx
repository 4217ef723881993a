import { memo } from 'react';
import { modelKey, modelLabel } from '../lib/modelKey';
import { modalityLabel } from '../lib/profiles';
import type { ProviderDto, SavedModel } from '../lib/types';

interface Props {
  model: SavedModel;
  providers: ProviderDto[];
  selected: readonly string[];
  running: boolean;
  onToggle: (key: string) => void;
  onEdit: (m: SavedModel) => void;
  onRemove: (m: SavedModel) => void;
}

export const ModelEntry = memo(function ModelEntry({ model: m, providers, selected, running, ...on }: Props) {
  const key = modelKey(m.providerId, m.modelId);
  const providerName = providers.find((p) => p.id === m.providerId)?.name ?? m.providerId;
  const label = m.displayName;
  const refImg = (m.modality === 'image' || m.modality === 'video') && m.referenceImage;
  const refAudio = m.modality === 'audio_music' && m.referenceAudio;
  const id = `sel-${m.id}`;
  return (
    <div className="modelSelectionItem">
      {/* A plain check box: the list can hold hundreds of entries. */}
      <input
        id={id}
        type="checkbox"
        className="modelSelectionCheck"
        checked={selected.includes(key)}
        disabled={running}
        onChange={() => on.onToggle(key)}
      />
      <label htmlFor={id} className="modelSelectionBody">
        <div className="modelSelectionTitle">{label}</div>
        <div className="modelSelectionMeta">{providerName}</div>
        <div className="chipRow">
          <span className="chip">{modalityLabel(m.modality)}</span>
          {refImg && <span className="chip">ref img</span>}
          {refAudio && <span className="chip">ref audio</span>}
          {m.acceptsFileAttachments && (
            <span className="chip" title="Accepts file attachments">
              files
            </span>
          )}
        </div>
        <div className="modelSelectionKey">{modelLabel(key, providers)}</div>
      </label>
      <div className="modelSelectionActions">
        <button
          type="button"
          className="iconBtn"
          aria-label={`Edit ${label}`}
          title="Edit"
          disabled={running}
          onClick={() => on.onEdit(m)}
        >
          <i aria-hidden="true" className="pi pi-pencil" />
        </button>
        <button
          type="button"
          className="iconBtn danger"
          aria-label={`Remove ${label}`}
          title="Remove"
          disabled={running}
          onClick={() => on.onRemove(m)}
        >
          <i aria-hidden="true" className="pi pi-trash" />
        </button>
      </div>
    </div>
  );
});
