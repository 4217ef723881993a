import { lazy, Suspense, useEffect, useState } from 'react';
import { useUpdateCheck } from '../updates/useUpdateCheck';
import { cloudSettings, flushAndClose, telemetry } from '../account/cloud';
import { ConsentDialog } from '../account/ConsentDialog';
import { detectOsArch } from '../account/telemetry';
import Studio from '../studio/Studio';
import { applyAppearance, onSystemSchemeChange, readAppearance } from './applyAppearance';
import { invoke, subscribe } from '../core/bridge';
import type { BuildSettings } from '../core/commands';
import { BuildSettingsContext } from '../core/settingsContext';

const SettingsView = lazy(() => import('./settings/SettingsView'));

type View = 'studio' | 'settings';

const SYSTEM = detectOsArch(typeof navigator === 'undefined' ? null : navigator);

export function App() {
  const [view, setView] = useState<View>('studio');
  const [settings, setSettings] = useState<BuildSettings>({});
  const [update, clearUpdate] = useUpdateCheck();
  const [appVersion, setAppVersion] = useState<string | null>(null);

  useEffect(() => {
    invoke('plugin:app|version')
      .then((v) => setAppVersion(typeof v === 'string' ? v : ''))
      .catch(() => setAppVersion(''));
  }, []);

  // Queued usage events go out before the page or the window goes away.
  useEffect(() => {
    const flush = () => void telemetry.flush();
    window.addEventListener('pagehide', flush);
    const unsubscribe = subscribe('app:close-requested', () => void flushAndClose());
    return () => {
      window.removeEventListener('pagehide', flush);
      unsubscribe();
    };
  }, []);

  useEffect(() => {
    void cloudSettings().then(setSettings);
  }, []);

  useEffect(() => subscribe('app:open-settings', () => setView('settings')), []);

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
      {appVersion !== null && <ConsentDialog key={view} appVersion={appVersion} os={SYSTEM.os} arch={SYSTEM.arch} />}
    </BuildSettingsContext.Provider>
  );
}
