import { AssetGallery } from './AssetGallery';
import { FailureText } from './FailureText';
import type { RunJob } from '../run/runJob';
import { latencyTokens, tokenText, type TokenUsage } from '../run/usage';
import { Verdicts } from './Verdicts';
import { WaitText } from './WaitText';
import { costText } from '../run/costs';
import { streamShown, withFirstToken } from '../run/streaming';
import { StreamText } from './StreamText';
import { isJudging } from '../run/evaluators';

const EVAL_TEXT = {
  passed: ['Passed', 'All eval rules passed against this response.'],
  failed: ['Failed', 'One or more eval rules failed against this response.'],
  none: [
    'No rules set',
    'No evaluation rules are set for this scenario. Add rules in the Selection / Model params tabs to grade responses automatically.',
  ],
} as const;

interface Props {
  job: RunJob;
  /** The result's provider by name, for the failure summary. */
  provider?: string;
  /** Token totals of the run per model, labelled; rows only for models that reported usage. */
  modelTokens?: Array<{ key: string; label: string; usage: TokenUsage }>;
  /** The known cost of the whole run so far. */
  runCost?: string;
}

export function JobPanel({ job, provider, modelTokens, runCost }: Props) {
  const streamed = streamShown(job);
  const judging = isJudging(job.eval);
  const [evalText, evalTip] = judging
    ? ['Judging…', 'A model is judging this answer.']
    : EVAL_TEXT[job.eval ? (job.eval.passed ? 'passed' : 'failed') : 'none'];
  return (
    <div className="resultJobPanel">
      <dl className="jobFacts">
        <dt>Status</dt>
        <dd>{job.status}</dd>
        {typeof job.latencyMs === 'number' && (
          <>
            <dt>Latency</dt>
            <dd>{withFirstToken(latencyTokens(job.latencyMs, job.usage), job.firstTokenMs)}</dd>
          </>
        )}
        {job.status === 'completed' && (
          <>
            <dt>Cost</dt>
            <dd className="jobCost">{costText(job.costUsd)}</dd>
          </>
        )}
        {!!runCost && (
          <>
            <dt>Run cost</dt>
            <dd className="jobRunCost">{runCost}</dd>
          </>
        )}
        <dt>Evaluation</dt>
        <dd title={evalTip}>
          {evalText}
          <Verdicts outcome={job.eval} />
        </dd>
        {!!modelTokens?.length && (
          <>
            <dt>Tokens</dt>
            <dd className="jobTokens">
              {modelTokens.map((m) => (
                <div key={m.key}>
                  {m.label}: {tokenText(m.usage)}
                </div>
              ))}
            </dd>
          </>
        )}
      </dl>
      {job.status === 'running' && job.wait ? (
        <WaitText wait={job.wait} />
      ) : streamed && streamed.kind !== 'broken' ? (
        <StreamText text={streamed.text} stopped={streamed.kind === 'stopped'} />
      ) : job.status === 'failed' ? (
        <FailureText error={job.error || 'Error'} provider={provider ?? 'the provider'} partialText={streamed?.text} />
      ) : job.outputAssets?.length ? (
        <>
          <AssetGallery assets={job.outputAssets} />
          {job.outputText?.trim() && <pre className="jobText">{job.outputText}</pre>}
        </>
      ) : (
        <pre className="jobText">{job.outputText}</pre>
      )}
    </div>
  );
}
