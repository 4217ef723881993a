import { useMemo } from 'react';
import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { collapseText } from './model/display';
import { MatrixCell } from './MatrixCell';
import { cellKey, type RunJob } from './model/runJob';
import type { PromptVariant } from './model/variants';

interface Props {
  variants: PromptVariant[];
  models: string[];
  results: RunJob[];
  providers: ProviderDto[];
  onExpand: (variantId: string, key: string) => void;
}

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
              <th className="matrixVariant" title={v.text}>
                <b>{v.label}</b>
                <div className="matrixVariantText">{collapseText(v.text) || '(empty)'}</div>
              </th>
              {models.map((k) => (
                <MatrixCell
                  key={k}
                  variantId={v.id}
                  modelKey={k}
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
