import { memo, useMemo } from 'react';
import { modelLabel, parseModelKey, providerLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { rowText } from '../run/display';
import { MatrixCell } from './MatrixCell';
import { cellKey, type RunJob } from '../run/runJob';
import type { PromptVariant } from '../run/variants';

interface Props {
  /** The variant snapshot: the active row reads the editor's text. */
  variants: PromptVariant[];
  models: string[];
  results: RunJob[];
  providers: ProviderDto[];
  onExpand: (variantId: string, key: string) => void;
}

function providerOf(key: string, providers: ProviderDto[]): string {
  try {
    return providerLabel(parseModelKey(key).providerId, providers);
  } catch {
    return key;
  }
}

// Only the row being edited changes while the user types.
const RowHead = memo(function RowHead({ label, text }: { label: string; text: string }) {
  return (
    <th className="matrixVariant" title={text}>
      <b>{label}</b>
      <div className="matrixVariantText">{rowText(text) || '(empty)'}</div>
    </th>
  );
});

export function Matrix({ variants, models, results, providers, onExpand }: Props) {
  const byCell = useMemo(() => {
    const map = new Map<string, RunJob>();
    for (const r of results) map.set(cellKey(r.variantId, r.key), r);
    return map;
  }, [results]);
  return (
    <div className="matrixScroll">
      <table className="matrix">
        <thead>
          <tr>
            <th className="matrixCorner">Variant ↓ / Model →</th>
            {models.map((k) => (
              <th key={k} className="matrixModel" title={k}>
                {modelLabel(k, providers)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {variants.map((v) => (
            <tr key={v.id}>
              <RowHead label={v.label} text={v.text} />
              {models.map((k) => (
                <MatrixCell
                  key={k}
                  variantId={v.id}
                  modelKey={k}
                  provider={providerOf(k, providers)}
                  job={byCell.get(cellKey(v.id, k))}
                  onExpand={onExpand}
                />
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
