import { isWebAddress } from '../lib/links';
import { invoke } from './bridge';
import { osFamily } from './appearance';

export const OS = osFamily(typeof navigator === 'undefined' ? undefined : navigator.userAgent);
export const HAS_WINDOW_BUTTONS = OS === 'windows' || OS === 'linux';
export const FRONTEND_VERSION = __LUMORA_VERSION__;

/** Addresses from replies and settings leave the webview only through the opener. */
export function openExternal(url: string): void {
  if (!isWebAddress(url)) return;
  invoke('plugin:opener|open_url', { url }).catch(() => {});
}

const DOUBLE_PRESS_MS = 400;
let lastPress = -Infinity;

/**
 * A press on a drag region moves the window; a second press soon after toggles maximize. The press
 * time is kept here because the window manager takes the pointer while it moves the window, so the
 * page never sees a double click.
 */
export function startDragging(e: React.MouseEvent): void {
  if (e.button !== 0) return;
  const now = e.timeStamp;
  if (now - lastPress < DOUBLE_PRESS_MS) {
    lastPress = -Infinity;
    invoke('plugin:window|toggle_maximize').catch(() => {});
    return;
  }
  lastPress = now;
  invoke('plugin:window|start_dragging').catch(() => {});
}
