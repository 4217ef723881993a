/** The side panel's width limits, as the style sheet sets them. */
export const PANEL_MIN = 220;
export const PANEL_MAX = 360;
export const PANEL_DEFAULT = 280;
export const PANEL_KEY = 'promptstudio-sidepanel';

export interface PanelPrefs {
  width: number;
  collapsed: boolean;
}

export function clampPanelWidth(width: number): number {
  if (!Number.isFinite(width)) return PANEL_DEFAULT;
  return Math.min(PANEL_MAX, Math.max(PANEL_MIN, Math.round(width)));
}

/** Stored preferences; anything unreadable gives the default open panel. */
export function parsePanelPrefs(stored: string | null): PanelPrefs {
  try {
    const v = JSON.parse(stored ?? '{}') as Record<string, unknown>;
    return {
      width: typeof v.width === 'number' ? clampPanelWidth(v.width) : PANEL_DEFAULT,
      collapsed: v.collapsed === true,
    };
  } catch {
    return { width: PANEL_DEFAULT, collapsed: false };
  }
}
