import { failureSummary } from '../run/failure';
import './results.css';

interface Props {
  error: string;
  /** The provider's name, for "Rate limited by …" and "Could not reach …". */
  provider: string;
  /** In a matrix cell: the red box of at most six lines. */
  inCell?: boolean;
}

/** A failure as one line first, with the full text one click away under "Details". */
export function FailureText({ error, provider, inCell }: Props) {
  const summary = failureSummary(error, provider);
  const box = inCell ? 'cellError' : 'jobError';
  if (summary === undefined) return <pre className={box}>{error}</pre>;
  return (
    <div className="failure">
      <div className={inCell ? 'cellError failureSummary' : 'failureSummary'}>{summary}</div>
      <details className="failureDetails">
        <summary>Details</summary>
        <pre className="jobError">{error}</pre>
      </details>
    </div>
  );
}
