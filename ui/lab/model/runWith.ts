// Where the lab's operations run: the cloud service, or one of the user's
// saved text models. The choice is a preference of this device.
import { modelKey, providerLabel } from '../../lib/modelKey';
import type { ProviderDto, SavedModel } from '../../lib/types';

export const RUN_WITH_KEY = 'lumora.lab.run-with';
export const RUN_WITH_CLOUD = 'cloud';

export interface RunWithOption {
  label: string;
  /** RUN_WITH_CLOUD, or a model key. */
  value: string;
}

/** "Lumora cloud" first, then every saved text model as "display name (provider)". */
export function runWithOptions(saved: readonly SavedModel[], providers: readonly ProviderDto[]): RunWithOption[] {
  const models = saved
    .filter((m) => m.modality === 'text')
    .map((m) => ({
      label: `${m.displayName.trim() || m.modelId} (${providerLabel(m.providerId, providers)})`,
      value: modelKey(m.providerId, m.modelId),
    }));
  return [{ label: 'Lumora cloud', value: RUN_WITH_CLOUD }, ...models];
}

/** The stored choice while it is still offered; the cloud otherwise (a removed model, nothing stored). */
export function effectiveRunWith(stored: string | null | undefined, options: readonly RunWithOption[]): string {
  return stored && options.some((o) => o.value === stored) ? stored : RUN_WITH_CLOUD;
}

export function runsOnModel(runWith: string): boolean {
  return runWith !== RUN_WITH_CLOUD;
}
