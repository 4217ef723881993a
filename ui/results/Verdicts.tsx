import type { EvalOutcome } from '../run/evaluators';

/** Each rule's verdict with its reason; a rule still being judged shows "…". */
export function Verdicts({ outcome, className = 'jobVerdicts' }: { outcome?: EvalOutcome; className?: string }) {
  if (!outcome?.results.length) return null;
  return (
    <ul className={className} aria-label="Verdicts">
      {outcome.results.map((r, i) => (
        <li key={i} className={r.pending ? undefined : r.passed ? 'evalPass' : 'evalFail'} title={r.message}>
          {r.pending ? '…' : r.passed ? '✓' : '✗'} {r.name}: {r.message}
        </li>
      ))}
    </ul>
  );
}
