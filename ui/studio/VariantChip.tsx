import { useState } from 'react';
import type { PromptVariant } from './model/variants';

interface Props {
  variant: PromptVariant;
  active: boolean;
  dot: string;
  running: boolean;
  onSwitch: (id: string) => void;
  onDelete: (id: string) => void;
  onRename: (id: string, label: string) => void;
}

export function VariantChip({ variant, active, dot, running, onSwitch, onDelete, onRename }: Props) {
  const [editing, setEditing] = useState<string | null>(null);
  const commit = () => {
    if (editing !== null) onRename(variant.id, editing);
    setEditing(null);
  };
  return (
    <span
      className={active ? 'variantChip variantChipActive' : 'variantChip'}
      title={active ? 'Active — double-click to rename' : 'Click to switch · double-click to rename'}
      onClick={() => onSwitch(variant.id)}
      onDoubleClick={() => setEditing(variant.label)}
    >
      <span className={`variantDot variantDot-${dot}`} />
      {editing === null ? (
        <span className="variantLabel">{active ? <b>{variant.label}</b> : variant.label}</span>
      ) : (
        <input
          className="variantRename"
          autoFocus
          value={editing}
          size={Math.max(4, editing.length + 1)}
          onClick={(e) => e.stopPropagation()}
          onChange={(e) => setEditing(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') commit();
            if (e.key === 'Escape') setEditing(null);
          }}
        />
      )}
      <button
        type="button"
        className="variantDelete"
        title="Delete this variant"
        disabled={running}
        onClick={(e) => {
          e.stopPropagation();
          onDelete(variant.id);
        }}
      >
        ×
      </button>
    </span>
  );
}
