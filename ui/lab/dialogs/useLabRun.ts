import { useRef, useState } from 'react';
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
  // A dialog closed while its request ran must not get that answer on its next opening.
  const epoch = useRef(0);

  const start = async (request: LabRequest, onResult: (result: JsonObject) => string | null, close: () => void) => {
    const mine = ++epoch.current;
    const current = () => epoch.current === mine;
    setError('');
    setBusy(true);
    try {
      const outcome = await p.run(request.operation, request.input);
      if (!current()) return;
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
      if (current()) setError(e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : fallback);
    } finally {
      if (current()) setBusy(false);
    }
  };

  /** Part of every closing: drops the running request's answer. */
  const clear = () => {
    epoch.current++;
    setBusy(false);
    setError('');
  };
  return { busy, error, start, clear };
}
