import { useState } from 'react';
import type { JsonObject, LabRequest } from '../model/answer';
import { outcomeEffect } from '../model/outcome';
import type { LabDialogProps } from './types';

/**
 * The run pattern every dialog shares: clear the error, set busy, run, hand
 * anything but a success to the outcome handler, then show the error or close.
 * `onResult` returns an error text when nothing usable came back; `close` is
 * the dialog's own closing, with its resets.
 */
export function useLabRun(p: LabDialogProps, fallback: string) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');

  const start = async (request: LabRequest, onResult: (result: JsonObject) => string | null, close: () => void) => {
    setError('');
    setBusy(true);
    try {
      const outcome = await p.run(request.operation, request.input);
      if (outcome.kind !== 'success') {
        p.onOutcome(outcome, request.operation);
        const effect = outcomeEffect(outcome);
        if (effect.kind === 'show-error') setError(effect.message);
        else close();
        return;
      }
      const problem = onResult(outcome.result);
      if (problem) setError(problem);
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : fallback);
    } finally {
      setBusy(false);
    }
  };

  const clear = () => {
    setBusy(false);
    setError('');
  };
  return { busy, error, start, clear };
}
