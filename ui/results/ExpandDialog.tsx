import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';
import type { RunJob } from '../run/runJob';

interface Props {
  title: string;
  job: RunJob | undefined;
  onClose: () => void;
}

export default function ExpandDialog({ title, job, onClose }: Props) {
  useReturnFocus();
  return (
    <Dialog visible header={title} style={{ width: '64rem', maxWidth: '95vw' }} onHide={onClose}>
      {!job ? (
        <p>No data for this cell.</p>
      ) : job.error ? (
        <pre className="jobError">{job.error}</pre>
      ) : (
        <pre className="expandText">{job.outputText || '(no output)'}</pre>
      )}
    </Dialog>
  );
}
