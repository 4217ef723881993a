import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';
import type { RunJob } from '../run/runJob';
import { Verdicts } from './Verdicts';

interface Props {
  title: string;
  job: RunJob | undefined;
  /** Every sample of a repeated cell, shown one after another instead of `job`. */
  samples?: readonly RunJob[];
  onClose: () => void;
}

function Answer({ job }: { job: RunJob }) {
  if (job.error) return <pre className="jobError">{job.error}</pre>;
  return (
    <>
      <pre className="expandText">{job.outputText || '(no output)'}</pre>
      <Verdicts outcome={job.eval} />
    </>
  );
}

export default function ExpandDialog({ title, job, samples, onClose }: Props) {
  useReturnFocus();
  const shown = samples && samples.length > 1 ? samples : undefined;
  const one = samples?.length === 1 ? samples[0] : job;
  return (
    <Dialog visible header={title} style={{ width: '64rem', maxWidth: '95vw' }} onHide={onClose}>
      {shown ? (
        shown.map((s, i) => (
          <section key={s.sample ?? i} className="expandSample">
            <h4>Sample {(s.sample ?? i) + 1}</h4>
            <Answer job={s} />
          </section>
        ))
      ) : !one ? (
        <p>No data for this cell.</p>
      ) : (
        <Answer job={one} />
      )}
    </Dialog>
  );
}
