import { useLayoutEffect, useRef } from 'react';
import { scrollToShow, type VariantDot } from '../run/display';
import { VariantChip } from './VariantChip';
import type { PromptVariant } from '../run/variants';
import './variantBar.css';

interface Props {
  variants: PromptVariant[];
  activeId: string;
  duplicate: boolean;
  running: boolean;
  /** One per variant, in order. */
  dots: readonly VariantDot[];
  onSwitch: (id: string) => void;
  onDelete: (id: string) => void;
  onRename: (id: string, label: string) => void;
  onAdd: () => void;
}

export function VariantBar(p: Props) {
  const single = p.variants.length === 1;
  const chips = useRef<HTMLDivElement>(null);
  const [label, tooltip] = single
    ? ['Add variant', 'Add another prompt variant — run all variants against all selected models in one go']
    : p.duplicate
      ? ['Duplicate', 'Duplicate the current variant']
      : ['Blank variant', 'Add another blank variant'];
  // The chips scroll within two rows; the active one is kept in sight.
  const count = p.variants.length;
  useLayoutEffect(() => {
    const box = chips.current;
    const chip = box?.querySelector<HTMLElement>('.variantChipActive');
    if (box && chip) box.scrollTop = scrollToShow(chip.offsetTop, chip.offsetHeight, box.scrollTop, box.clientHeight);
  }, [p.activeId, count]);
  return (
    <div className="variantBar variantBarRows">
      {!single && <span className="variantCaption">Prompt variants</span>}
      {!single && (
        <div className="variantChips" ref={chips}>
          {p.variants.map((v, i) => (
            <VariantChip
              key={v.id}
              variant={v}
              active={v.id === p.activeId}
              dot={p.dots[i] ?? 'none'}
              running={p.running}
              onSwitch={p.onSwitch}
              onDelete={p.onDelete}
              onRename={p.onRename}
            />
          ))}
        </div>
      )}
      <button type="button" className="variantAdd" title={tooltip} disabled={p.running} onClick={p.onAdd}>
        + {label}
      </button>
    </div>
  );
}
