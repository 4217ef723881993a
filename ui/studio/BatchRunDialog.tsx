import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { ProgressBar } from 'primereact/progressbar';
import { batchTotals, type ProviderProgress } from '../run/batch';
import { costText } from '../run/costs';
import type { StartedFacts } from './useBatch';
import './batch.css';

interface Props {
  rows: ProviderProgress[];
  finished: boolean;
  /** Known when the run was started in this session. */
  facts?: StartedFacts;
  onCancelBatch: () => void;
  onOpenHistory: () => void;
  onClose: () => void;
}

const clock = (iso: string) => {
  const t = new Date(iso);
  return Number.isNaN(t.getTime()) ? '' : t.toLocaleString();
};

/** One batch run, a row per provider account, as its jobs move. */
export default function BatchRunDialog({ rows, finished, facts, onCancelBatch, onOpenHistory, onClose }: Props) {
  const totals = batchTotals(rows);
  const estimate = facts ? ` · estimated ${costText(facts.estimate.usd)}` : '';
  return (
    <Dialog
      visible
      header="Batch run"
      style={{ width: '44rem', maxWidth: '95vw' }}
      onHide={onClose}
      footer={
        <>
          <Button
            label="Cancel batch"
            icon="pi pi-ban"
            text
            severity="danger"
            disabled={finished || !rows.length}
            onClick={onCancelBatch}
          />
          <Button label="Open in History" icon="pi pi-history" onClick={onOpenHistory} autoFocus />
        </>
      }
    >
      <p className="batchFacts" role="status">
        {`${totals.done} of ${totals.total} done · ${totals.failed} failed · cost so far ${costText(totals.costUsd)}${estimate}`}
      </p>
      {rows.length === 0 ? (
        <p className="batchFacts">No batches were submitted for this run.</p>
      ) : (
        <table className="batchTable">
          <thead>
            <tr>
              <th>Provider</th>
              <th>State</th>
              <th>Progress</th>
              <th>Failed</th>
              <th>Cost</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((r) => (
              <tr key={r.providerId} className="batchRow" data-provider={r.providerId}>
                <td>
                  {r.label}
                  {r.submittedAt && <span className="batchSubmitted">{`submitted ${clock(r.submittedAt)}`}</span>}
                </td>
                <td className="batchState">{r.word}</td>
                <td className="batchProgress">
                  <ProgressBar
                    value={r.total ? Math.round((100 * r.done) / r.total) : 0}
                    showValue={false}
                    aria-label={`${r.label} progress`}
                  />
                  {`${r.done} of ${r.total} done`}
                </td>
                <td className="batchNum">{r.failed}</td>
                <td className="batchNum">{costText(r.costUsd)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {facts && facts.live > 0 && (
        <p className="batchNote">{`${facts.live === 1 ? '1 call runs' : `${facts.live} calls run`} live into the same History record.`}</p>
      )}
      {!finished && <p className="batchNote">Results usually arrive within 24 hours.</p>}
    </Dialog>
  );
}
