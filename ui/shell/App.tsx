import { lazy, Suspense, useEffect, useState } from 'react';
import { useUpdateCheck } from '../account/updates/useUpdateCheck';
import Studio from '../studio/Studio';
import { applyAppearance, onSystemSchemeChange, readAppearance } from './applyAppearance';
import { invoke, listen } from './bridge';
import type { BuildSettings } from './commands';
import { BuildSettingsContext } from './settingsContext';

const SettingsView = lazy(() => import('./settings/SettingsView'));

type View = 'studio' | 'settings';

export function App() {
  const [view, setView] = useState<View>('studio');
  const [settings, setSettings] = useState<BuildSettings>({});
  const [update, clearUpdate] = useUpdateCheck();

  useEffect(() => {
    invoke('app_build_settings')
      .then((s) => setSettings(s ?? {}))
      .catch(() => {});
  }, []);

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let unmounted = false;
    listen('app:open-settings', () => setView('settings'))
      .then((off) => {
        if (unmounted) off();
        else unlisten = off;
      })
      .catch(() => {});
    return () => {
      unmounted = true;
      unlisten?.();
    };
  }, []);

  useEffect(
    () =>
      onSystemSchemeChange(() => {
        const prefs = readAppearance();
        if (prefs.mode === 'system') applyAppearance(prefs);
      }),
    [],
  );

  return (
    <BuildSettingsContext.Provider value={settings}>
      {view === 'studio' ? (
        <Studio onOpenSettings={() => setView('settings')} update={update} onUpdateDismissed={clearUpdate} />
      ) : (
        <Suspense fallback={null}>
          <SettingsView onBack={() => setView('studio')} />
        </Suspense>
      )}
    </BuildSettingsContext.Provider>
  );
}
