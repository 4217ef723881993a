import { useEffect, useState } from 'react';
import type { ModelRow } from '../lib/types';
import { invoke } from '../core/bridge';
import { EMPTY_CATALOG } from './library';

export interface Catalog {
  rows: ModelRow[];
  loading: boolean;
  error: string;
}

function failureText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error && e.message) return e.message;
  return 'Failed to load models from provider.';
}

/** Answers for a provider the dialog has moved away from are dropped. */
export function useCatalog(providerId: string | null): Catalog {
  const [state, setState] = useState<Catalog>({ rows: [], loading: false, error: '' });
  useEffect(() => {
    if (!providerId) {
      setState({ rows: [], loading: false, error: '' });
      return;
    }
    let current = true;
    setState((s) => ({ ...s, loading: true, error: '' }));
    invoke('provider_list_models', { providerId })
      .then((rows) => {
        if (!current) return;
        const list = Array.isArray(rows) ? rows : [];
        setState({ rows: list, loading: false, error: list.length ? '' : EMPTY_CATALOG });
      })
      .catch((e: unknown) => {
        if (current) setState({ rows: [], loading: false, error: failureText(e) });
      });
    return () => {
      current = false;
    };
  }, [providerId]);
  return state;
}
