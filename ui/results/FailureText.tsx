import { failureSummary } from '../run/failure';
import './results.css';

interface Props {
  error: string;
  /** The provider's name, for "Rate limited by …" and "Could not reach …". */
  provider: string;
  /** In a matrix cell: the red box of at most six lines. */
  inCell?: boolean;
  /** Text a broken stream delivered before it failed. */
  partialText?: string;
}

/** A failure as one line first, with the full text one click away under "Details". */
export function FailureText({ error, provider, inCell, partialText }: Props) {
  const summary = failureSummary(error, provider);
  const box = inCell ? 'cellError' : 'jobError';
  const received = partialText && (
    <>
      <div className="failureReceivedTitle">Received before the failure</div>
      <pre className="jobText failureReceived">{partialText}</pre>
    </>
  );
  if (summary === undefined && !received) return <pre className={box}>{error}</pre>;
  return (
    <div className="failure">
      {summary === undefined ? (
        <pre className={box}>{error}</pre>
      ) : (
        <div className={inCell ? 'cellError failureSummary' : 'failureSummary'}>{summary}</div>
      )}
      <details className="failureDetails">
        <summary>Details</summary>
        {summary !== undefined && <pre className="jobError">{error}</pre>}
        {received}
      </details>
    </div>
  );
}
