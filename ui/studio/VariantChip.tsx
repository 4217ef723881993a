import { useRef, useState } from 'react';
import type { PromptVariant } from '../run/variants';

interface Props {
  variant: PromptVariant;
  active: boolean;
  dot: string;
  running: boolean;
  onSwitch: (id: string) => void;
  onDelete: (id: string) => void;
  onRename: (id: string, label: string) => void;
}

/**
 * One variant: a button that switches to it (Enter or Space), renames it on double click, F2, or
 * Enter when it is already active, and a "×" that deletes it.
 */
export function VariantChip({ variant, active, dot, running, onSwitch, onDelete, onRename }: Props) {
  const [editing, setEditing] = useState<string | null>(null);
  const chip = useRef<HTMLButtonElement>(null);
  const finish = (commit: boolean) => {
    if (commit && editing !== null) onRename(variant.id, editing);
    setEditing(null);
    // The keyboard stays where it was: back on the chip.
    setTimeout(() => chip.current?.focus(), 0);
  };
  return (
    <span className={active ? 'variantChip variantChipActive' : 'variantChip'}>
      {editing === null ? (
        <button
          ref={chip}
          type="button"
          className="variantChipBtn"
          aria-pressed={active}
          title={active ? 'Active — double-click to rename' : 'Click to switch · double-click to rename'}
          onClick={() => onSwitch(variant.id)}
          onDoubleClick={() => setEditing(variant.label)}
          onKeyDown={(e) => {
            if (e.key === 'F2' || (e.key === 'Enter' && active)) {
              e.preventDefault();
              setEditing(variant.label);
            }
          }}
        >
          <span className={`variantDot variantDot-${dot}`} />
          <span className="variantLabel">{active ? <b>{variant.label}</b> : variant.label}</span>
        </button>
      ) : (
        <>
          <span className={`variantDot variantDot-${dot}`} />
          <input
            className="variantRename"
            aria-label={`Rename variant ${variant.label}`}
            autoFocus
            value={editing}
            size={Math.max(4, editing.length + 1)}
            onChange={(e) => setEditing(e.target.value)}
            onBlur={() => finish(true)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') finish(true);
              if (e.key === 'Escape') {
                // Escape cancels the rename only; it must not close anything around the chip.
                e.stopPropagation();
                finish(false);
              }
            }}
          />
        </>
      )}
      <button
        type="button"
        className="variantDelete"
        title="Delete this variant"
        aria-label={`Delete variant ${variant.label}`}
        disabled={running}
        onClick={() => onDelete(variant.id)}
      >
        ×
      </button>
    </span>
  );
}
