import { useState } from 'react';

const MIN = 0.25;
const MAX = 4;

export function stepZoom(zoom: number, delta: number): number {
  return Math.min(MAX, Math.max(MIN, Math.round((zoom + delta) * 100) / 100));
}

export function ImagePreview({ url, onDownload }: { url: string; onDownload: () => void }) {
  const [state, setState] = useState({ url, zoom: 1 });
  // A new address starts again at 100 %.
  const zoom = state.url === url ? state.zoom : 1;
  const set = (z: number) => setState({ url, zoom: z });
  return (
    <div className="imagePreview">
      <div
        className="imageToolbar"
        role="toolbar"
        aria-label="Image controls"
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => e.stopPropagation()}
      >
        <button type="button" disabled={zoom <= MIN} onClick={() => set(stepZoom(zoom, -0.25))}>
          Zoom out
        </button>
        <button type="button" disabled={zoom >= MAX} onClick={() => set(stepZoom(zoom, 0.25))}>
          Zoom in
        </button>
        <button type="button" onClick={onDownload}>
          Download
        </button>
      </div>
      <div className="imagePreviewViewport">
        <img src={url} alt="Generated" style={{ width: `${zoom * 100}%`, height: 'auto' }} />
      </div>
    </div>
  );
}
