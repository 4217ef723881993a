import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useReturnFocus } from '../core/dialogKeys';
import { useMemo } from 'react';
import { parseDataUrl, viewerKind, type ViewerKind } from '../lib/dataUrl';
import type { OutputAsset } from '../lib/types';

const MAX_TEXT = 200_000;

interface Props {
  asset: OutputAsset;
  onDownload: () => void;
  onClose: () => void;
}

/** Shows a file whose address is not a web address inside the app; such addresses never reach the system opener. */
export default function FileViewerDialog({ asset, onDownload, onClose }: Props) {
  useReturnFocus();
  const view = useMemo((): { kind: ViewerKind; text?: string; mime: string } => {
    const data = parseDataUrl(asset.url);
    if (!data) return { kind: asset.type === 'file' ? 'none' : asset.type, mime: '' };
    const kind = viewerKind(data.mime);
    const text = kind === 'text' ? new TextDecoder().decode(data.bytes.subarray(0, MAX_TEXT)) : undefined;
    return { kind, text, mime: data.mime };
  }, [asset]);

  const footer = <Button label="Download" icon="pi pi-download" onClick={onDownload} />;
  return (
    <Dialog
      visible
      header={view.mime ? `File · ${view.mime}` : 'File'}
      style={{ width: '48rem', maxWidth: '95vw' }}
      footer={footer}
      onHide={onClose}
    >
      {view.kind === 'image' && <img className="fileViewerMedia" src={asset.url} alt="File" />}
      {view.kind === 'video' && <video className="fileViewerMedia" src={asset.url} controls />}
      {view.kind === 'audio' && <audio src={asset.url} controls />}
      {view.kind === 'text' && <pre className="expandText">{view.text}</pre>}
      {view.kind === 'none' && <p>This file can&apos;t be shown here. Download it to open it.</p>}
    </Dialog>
  );
}
