import { useState } from 'react';
import { canZoomIn, canZoomOut, stepZoom } from '../run/display';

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
        <button type="button" disabled={!canZoomOut(zoom)} onClick={() => set(stepZoom(zoom, -0.25))}>
          Zoom out
        </button>
        <button type="button" disabled={!canZoomIn(zoom)} onClick={() => set(stepZoom(zoom, 0.25))}>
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
