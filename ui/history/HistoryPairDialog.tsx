import { Dropdown } from 'primereact/dropdown';
import type { ProviderDto } from '../lib/types';
import { useToast } from '../core/toast';
import HistoryCompareDialog from './HistoryCompareDialog';
import { runOption, runTime, type HistorySummary } from './historyModel';
import type { OpenRun } from './useHistory';
import { useRunPair } from './useRunPair';

interface Props {
  items: readonly HistorySummary[];
  first: OpenRun;
  providers: ProviderDto[];
  onClose: () => void;
}

/** Any two stored runs side by side; A starts as the open run. */
export default function HistoryPairDialog({ items, first, providers, onClose }: Props) {
  const pair = useRunPair(items, first, useToast());
  const options = items.map((r) => ({ label: runOption(r), value: r.run_id }));
  const side = (name: string, run: OpenRun | undefined) => ({
    title: run ? `${name} · ${runTime(run.summary.started_at)}` : name,
    results: run?.results ?? [],
  });
  // Variant labels as the runs named them; A's name wins where both have one.
  const variantLabel = (id: string | undefined) => {
    const key = id ?? 'v1';
    const found = [pair.a, pair.b].flatMap((r) => r?.variants ?? []).find((v) => v.id === key);
    return found?.label ?? key;
  };
  return (
    <HistoryCompareDialog
      header="Compare stored runs"
      a={side('A', pair.a)}
      b={side('B', pair.b)}
      providers={providers}
      variantLabel={variantLabel}
      reading={pair.reading}
      onClose={onClose}
    >
      <div className="historyPickers">
        <div className="formField">
          <label htmlFor="compare-run-a">Run A</label>
          <Dropdown inputId="compare-run-a" options={options} value={pair.aId} onChange={(e) => pair.setA(e.value)} />
        </div>
        <div className="formField">
          <label htmlFor="compare-run-b">Run B</label>
          <Dropdown
            inputId="compare-run-b"
            options={options}
            value={pair.bId}
            placeholder="Choose a run"
            onChange={(e) => pair.setB(e.value)}
          />
        </div>
      </div>
    </HistoryCompareDialog>
  );
}
