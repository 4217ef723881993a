import { variantDot } from './model/display';
import type { RunJob } from './model/runJob';
import { VariantChip } from './VariantChip';
import type { PromptVariant } from './model/variants';

interface Props {
  variants: PromptVariant[];
  activeId: string;
  duplicate: boolean;
  running: boolean;
  results: RunJob[];
  onSwitch: (id: string) => void;
  onDelete: (id: string) => void;
  onRename: (id: string, label: string) => void;
  onAdd: () => void;
}

export function VariantBar(p: Props) {
  const single = p.variants.length === 1;
  const [label, tooltip] = single
    ? ['Add variant', 'Add another prompt variant — run all variants against all selected models in one go']
    : p.duplicate
      ? ['Duplicate', 'Duplicate the current variant']
      : ['Blank variant', 'Add another blank variant'];
  return (
    <div className="variantBar">
      {!single && <span className="variantCaption">Prompt variants</span>}
      {!single &&
        p.variants.map((v) => (
          <VariantChip
            key={v.id}
            variant={v}
            active={v.id === p.activeId}
            dot={variantDot(p.results, v.id)}
            running={p.running}
            onSwitch={p.onSwitch}
            onDelete={p.onDelete}
            onRename={p.onRename}
          />
        ))}
      <button type="button" className="variantAdd" title={tooltip} disabled={p.running} onClick={p.onAdd}>
        + {label}
      </button>
    </div>
  );
}
