import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';
import { cellKey, type RunJob } from '../run/runJob';

const STATUS_CLASS = { running: 'resultTabRunning', completed: 'resultTabSuccess', failed: 'resultTabFailed' };

interface Props {
  results: RunJob[];
  selectedKey: string;
  providers: ProviderDto[];
  onSelect: (key: string) => void;
}

export function ResultTabs({ results, selectedKey, providers, onSelect }: Props) {
  return (
    <div className="resultTabs">
      {results.map((r) => (
        <button
          key={cellKey(r.variantId, r.key)}
          type="button"
          className={`resultTab ${STATUS_CLASS[r.status]}${r.key === selectedKey ? ' resultTabActive' : ''}`}
          onClick={() => onSelect(r.key)}
        >
          {modelLabel(r.key, providers)}
        </button>
      ))}
    </div>
  );
}
