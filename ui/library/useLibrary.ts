import { useCallback, useEffect, useState } from 'react';
import type { ProviderDto, ProviderKindOption, SavedModel } from '../lib/types';
import { errorText, invoke } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import { FALLBACK_KINDS } from '../lib/kinds';

export interface Library {
  providers: ProviderDto[];
  providersLoading: boolean;
  kinds: ProviderKindOption[];
  saved: SavedModel[];
  reloadProviders: () => Promise<void>;
  reloadSaved: () => Promise<void>;
}

export function useLibrary(toast: ShowToast): Library {
  const [providers, setProviders] = useState<ProviderDto[]>([]);
  const [providersLoading, setProvidersLoading] = useState(true);
  // The native table is the one list of kinds; the short fallback serves
  // only when it cannot be read.
  const [kinds, setKinds] = useState<ProviderKindOption[]>([]);
  const [saved, setSaved] = useState<SavedModel[]>([]);

  const reloadProviders = useCallback(async () => {
    setProvidersLoading(true);
    try {
      setProviders(await invoke('providers_list'));
    } catch (e) {
      toast({ severity: 'error', summary: 'Providers', detail: errorText(e) });
    } finally {
      setProvidersLoading(false);
    }
  }, [toast]);

  const reloadSaved = useCallback(async () => {
    try {
      setSaved(await invoke('saved_models_list'));
    } catch (e) {
      toast({ severity: 'error', summary: 'Saved models', detail: errorText(e) });
    }
  }, [toast]);

  useEffect(() => {
    void reloadProviders();
    void reloadSaved();
    invoke('provider_kinds_list')
      .then((list) => setKinds(Array.isArray(list) && list.length ? list : FALLBACK_KINDS))
      .catch(() => setKinds(FALLBACK_KINDS));
  }, [reloadProviders, reloadSaved]);

  return { providers, providersLoading, kinds, saved, reloadProviders, reloadSaved };
}
