import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';
import { costText } from '../run/costs';
import type { BatchQuestion } from './useBatch';
import './batch.css';

interface Props {
  question: BatchQuestion;
  onAnswer: (go: boolean) => void;
}

const calls = (n: number) => (n === 1 ? '1 call' : `${n} calls`);

/** Asked before a batch run: its calls, where they go, which run live, and what they are expected to cost. */
export default function BatchConfirmDialog({ question: q, onAnswer }: Props) {
  useReturnFocus();
  const total = q.input.cells.length;
  const unpriced =
    q.estimate.unpriced === 0
      ? ''
      : q.estimate.unpriced === 1
        ? ' 1 selected model has no price and is not counted.'
        : ` ${q.estimate.unpriced} selected models have no price and are not counted.`;
  return (
    <Dialog
      visible
      header="Run as batch"
      style={{ width: '32rem', maxWidth: '95vw' }}
      onHide={() => onAnswer(false)}
      footer={
        <>
          <Button label="Cancel" text severity="secondary" onClick={() => onAnswer(false)} />
          <Button label="Start batch" icon="pi pi-clock" onClick={() => onAnswer(true)} autoFocus />
        </>
      }
    >
      <p className="batchFacts">{`${calls(total)} go to:`}</p>
      <ul className="batchTargets">
        {q.targets.map((t) => (
          <li key={t.providerId}>{`${t.label}: ${calls(t.calls)}${t.batched ? ', as a batch' : ', live'}`}</li>
        ))}
      </ul>
      {q.live > 0 && (
        <p className="batchFacts">
          {`${calls(q.live)} run live: ${q.targets
            .filter((t) => !t.batched)
            .map((t) => t.label)
            .join(', ')} ${q.targets.filter((t) => !t.batched).length === 1 ? 'has' : 'have'} no batch service.`}
        </p>
      )}
      <p className="batchFacts">{`Estimated ${costText(q.estimate.usd)} at the batch discount.${unpriced}`}</p>
      <p className="batchFacts">
        Results usually arrive within 24 hours. They go into this run's History record as they arrive.
      </p>
      {q.budgeted && <p className="batchNote">The budget does not stop a batch run.</p>}
    </Dialog>
  );
}
