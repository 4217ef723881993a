import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';

interface Props {
  /** The estimate in words. */
  text: string;
  onAnswer: (go: boolean) => void;
}

/** Asked before a large run: its calls and what they are expected to cost. */
export default function EstimateDialog({ text, onAnswer }: Props) {
  useReturnFocus();
  return (
    <Dialog
      visible
      header="Run estimate"
      style={{ width: '30rem', maxWidth: '95vw' }}
      onHide={() => onAnswer(false)}
      footer={
        <>
          <Button label="Cancel" text severity="secondary" onClick={() => onAnswer(false)} />
          <Button label="Run" icon="pi pi-bolt" onClick={() => onAnswer(true)} autoFocus />
        </>
      }
    >
      <p className="estimateText">{text}</p>
    </Dialog>
  );
}
