import { createContext, useContext } from 'react';
import { DEFAULT_FAL_MARKERS } from './assets';
import type { BuildSettings } from './commands';

export const BuildSettingsContext = createContext<BuildSettings>({});

export function useBuildSettings(): BuildSettings {
  return useContext(BuildSettingsContext);
}

export function useFalMarkers(): readonly string[] {
  const markers = useBuildSettings().falMediaHostMarkers;
  return markers && markers.length ? markers : DEFAULT_FAL_MARKERS;
}
