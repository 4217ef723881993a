import { invoke } from './bridge';
import { osFamily } from './appearance';

export const OS = osFamily(typeof navigator === 'undefined' ? undefined : navigator.userAgent);
export const HAS_WINDOW_BUTTONS = OS === 'windows' || OS === 'linux';
export const FRONTEND_VERSION = '1.0.6';

/** Addresses from replies and settings leave the webview only through the opener. */
export function openExternal(url: string): void {
  if (!/^https?:\/\//i.test(url)) return;
  invoke('plugin:opener|open_url', { url }).catch(() => {});
}

export function startDragging(e: React.MouseEvent): void {
  if (e.button !== 0) return;
  invoke('plugin:window|start_dragging').catch(() => {});
}
