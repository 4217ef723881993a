/** The account and telemetry modules bound to the bridge, the build settings and the page. */

import { invoke } from '../core/bridge';
import type { BuildSettings } from '../core/commands';
import { abortableWait, type AuthDeps } from './auth';
import { Telemetry } from './telemetry';
import { legacyTokens, tokenStore } from './tokenStore';
import { setUpdateInstalledRecorder } from '../updates/usageSeam';

/** Short intervals a browser test may set before the page loads; never set in the product. */
interface TestTiming {
  pollIntervalMs?: number;
  deadlineMs?: number;
  refreshEveryMs?: number;
  flushDelayMs?: number;
}

export function testTiming(): TestTiming {
  const t = (globalThis as { __lumoraTestTiming?: TestTiming }).__lumoraTestTiming;
  return t && typeof t === 'object' ? t : {};
}

let settingsRequest: Promise<BuildSettings> | null = null;

/** The publisher's settings, asked once per run; an unreadable answer counts as no cloud. */
export function cloudSettings(): Promise<BuildSettings> {
  if (!settingsRequest) {
    settingsRequest = invoke('app_build_settings')
      .then((s) => s ?? {})
      .catch(() => ({}));
  }
  return settingsRequest;
}

let known: BuildSettings = {};
void cloudSettings().then((s) => {
  known = s;
});

export const authDeps: AuthDeps = {
  startDesktopAuth: (mode) => invoke('start_desktop_auth', { mode }),
  pollDesktopAuth: (sessionId) => invoke('poll_desktop_auth', { sessionId }),
  openAuthInBrowser: (url) => invoke('open_auth_in_browser', { url }),
  verify: (accessToken) => invoke('verify_auth_session', { accessToken }),
  refresh: () => invoke('refresh_auth_token'),
  logout: () => invoke('logout_auth_session'),
  loadSession: () => invoke('auth_session_load'),
  importSession: (tokens) => invoke('auth_session_import', tokens),
  session: tokenStore,
  legacy: legacyTokens,
  hostAliases: () => known.signInHostAliases ?? [],
  canonicalHost: () => known.signInCanonicalHost,
  now: () => Date.now(),
  wait: abortableWait,
  get pollIntervalMs() {
    return testTiming().pollIntervalMs;
  },
  get deadlineMs() {
    return testTiming().deadlineMs;
  },
};

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export const telemetry = new Telemetry({
  storage,
  installId: async () => {
    const s = await cloudSettings();
    // Without a cloud service there is nowhere to send events: recording stops for the run.
    if (!s.cloudApiBase) throw new Error('no cloud service');
    return invoke('telemetry_install_id');
  },
  sendBatch: (events) => invoke('telemetry_send_batch', { events }),
  erase: async (installId) => {
    const s = await cloudSettings();
    if (!s.cloudApiBase) return;
    await fetch(`${s.cloudApiBase}/telemetry/erase`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ installId }),
    });
  },
  now: () => Date.now(),
  locale: () => (typeof navigator === 'undefined' ? undefined : navigator.language),
  setTimer: (fn, ms) => setTimeout(fn, testTiming().flushDelayMs ?? ms),
  clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  enabled: () => true,
});

// "Install & relaunch" in the studio's update dialog is a usage event.
setUpdateInstalledRecorder(
  (fromVersion, toVersion) => void telemetry.record('update_installed', { metadata: { fromVersion, toVersion } }),
);

/** Sends the queued usage events, then closes the window: the answer to the shell's close request. */
export async function flushAndClose(): Promise<void> {
  try {
    await telemetry.flush();
  } finally {
    await invoke('plugin:window|close').catch(() => {});
  }
}
