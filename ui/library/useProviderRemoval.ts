import { useCallback, useState } from 'react';
import type { ProviderDto } from '../lib/types';
import { errorText, invoke } from '../core/bridge';
import type { ShowToast } from '../core/toast';
import { modelsOfProvider, withoutProvider } from './library';
import type { Library } from './useLibrary';

export interface ProviderRemoval {
  /** The provider waiting for the user's confirmation, with the number of saved models that go with it. */
  asking: { provider: ProviderDto; models: number } | null;
  ask: (p: ProviderDto) => void;
  cancel: () => void;
  confirm: () => Promise<void>;
}

/** Removing a provider asks first, since its saved models go with it. */
export function useProviderRemoval(
  lib: Library,
  dropKeys: (keep: (keys: readonly string[]) => string[]) => void,
  toast: ShowToast,
): ProviderRemoval {
  const [asking, setAsking] = useState<ProviderRemoval['asking']>(null);

  const ask = useCallback(
    (provider: ProviderDto) => setAsking({ provider, models: modelsOfProvider(lib.saved, provider.id) }),
    [lib.saved],
  );
  const cancel = useCallback(() => setAsking(null), []);

  const confirm = async () => {
    if (!asking) return;
    const { id } = asking.provider;
    setAsking(null);
    try {
      await invoke('providers_remove', { id });
    } catch (e) {
      return toast({ severity: 'error', summary: 'Provider', detail: errorText(e) });
    }
    dropKeys((keys) => withoutProvider(keys, id));
    void lib.reloadProviders();
    void lib.reloadSaved();
    toast({ severity: 'info', summary: 'Provider', detail: 'Removed.' });
  };

  return { asking, ask, cancel, confirm };
}
