import { modelLabel } from '../lib/modelKey';
import type { ProviderDto } from '../lib/types';

export function SelectionTab({ selected, providers }: { selected: string[]; providers: ProviderDto[] }) {
  return (
    <div className="selectionTab">
      <p className="tabHint">Selected {selected.length} model(s). Outputs appear in Response.</p>
      <ul className="selectionList">
        {selected.map((k) => (
          <li key={k}>{modelLabel(k, providers)}</li>
        ))}
      </ul>
    </div>
  );
}
