import { lazy, Suspense, useState } from 'react';
import type { OutputAsset } from '../lib/types';
import { useAssetDownload } from './AssetCard';
import './results.css';

const FileViewerDialog = lazy(() => import('./FileViewerDialog'));

const ICONS = { image: 'pi-image', video: 'pi-video', audio: 'pi-volume-up', file: 'pi-file' } as const;
const NAMES = { image: 'image', video: 'video', audio: 'audio', file: 'file' } as const;

/** A matrix cell's media as small pictures; one opens in the viewer. */
export function CellThumbs({ assets }: { assets: OutputAsset[] }) {
  const [open, setOpen] = useState<number | null>(null);
  const download = useAssetDownload();
  const viewing = open === null ? undefined : assets[open];
  return (
    <div className="cellThumbs">
      {assets.map((a, i) => (
        <button
          key={a.url}
          type="button"
          className="cellThumb"
          aria-label={`Open ${NAMES[a.type]} ${i + 1}`}
          title={`Open ${NAMES[a.type]} ${i + 1}`}
          onClick={() => setOpen(i)}
        >
          {a.type === 'image' ? (
            <img src={a.url} alt="" loading="lazy" decoding="async" />
          ) : (
            <i aria-hidden="true" className={`pi ${ICONS[a.type]}`} />
          )}
        </button>
      ))}
      {viewing && open !== null && (
        <Suspense fallback={null}>
          <FileViewerDialog asset={viewing} onDownload={() => download(viewing, open)} onClose={() => setOpen(null)} />
        </Suspense>
      )}
    </div>
  );
}
