import { useCallback, useEffect, useState } from 'react';
import { clampPanelWidth, PANEL_KEY, parsePanelPrefs, type PanelPrefs } from './model/sidePanel';

function load(): PanelPrefs {
  try {
    return parsePanelPrefs(localStorage.getItem(PANEL_KEY));
  } catch {
    return parsePanelPrefs(null);
  }
}

/** The side panel can be collapsed and resized; both persist on this device. */
export function useSidePanel() {
  const [prefs, setPrefs] = useState(load);
  useEffect(() => {
    try {
      localStorage.setItem(PANEL_KEY, JSON.stringify(prefs));
    } catch {
      // Storage can be unavailable; the layout still applies for this session.
    }
  }, [prefs]);

  const toggle = useCallback(() => setPrefs((p) => ({ ...p, collapsed: !p.collapsed })), []);
  const open = useCallback(() => setPrefs((p) => (p.collapsed ? { ...p, collapsed: false } : p)), []);
  const resizeTo = useCallback((width: number) => setPrefs((p) => ({ ...p, width: clampPanelWidth(width) })), []);

  /** Dragging the panel's edge: the width follows the pointer within the limits. */
  const startResize = useCallback(
    (e: React.PointerEvent) => {
      if (e.button !== 0) return;
      e.preventDefault();
      const startX = e.clientX;
      const startWidth = prefs.width;
      const move = (ev: PointerEvent) => resizeTo(startWidth + ev.clientX - startX);
      const up = () => {
        window.removeEventListener('pointermove', move);
        window.removeEventListener('pointerup', up);
      };
      window.addEventListener('pointermove', move);
      window.addEventListener('pointerup', up);
    },
    [prefs.width, resizeTo],
  );

  return { ...prefs, toggle, open, resizeTo, startResize };
}
