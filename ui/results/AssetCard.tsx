import { lazy, Suspense, useState } from 'react';
import { downloadAsset } from '../core/assets';
import { isWebAddress } from '../lib/links';
import type { OutputAsset } from '../lib/types';
import { errorText } from '../core/bridge';
import { openExternal } from '../core/platform';
import { useToast } from '../core/toast';
import { ImagePreview } from './ImagePreview';

const FileViewerDialog = lazy(() => import('./FileViewerDialog'));

const TITLES = { image: 'Image', video: 'Video', audio: 'Audio', file: 'File' } as const;

/** Saves an asset and says where it went, or why it could not. */
export function useAssetDownload() {
  const toast = useToast();
  return (asset: OutputAsset, index: number) =>
    void downloadAsset(asset, index).then(
      (saved) => saved.path && toast({ severity: 'success', summary: 'Download', detail: `Saved to ${saved.path}` }),
      (e: unknown) => toast({ severity: 'error', summary: 'Download', detail: errorText(e) }),
    );
}

export function AssetCard({ asset, index }: { asset: OutputAsset; index: number }) {
  const [viewing, setViewing] = useState(false);
  const save = useAssetDownload();
  const download = () => save(asset, index);
  return (
    <div className="outputCard">
      <div className="outputCardHeader">
        <span>{TITLES[asset.type]}</span>
        {asset.type !== 'image' && (
          <button type="button" className="actionButton" onClick={download}>
            Download
          </button>
        )}
      </div>
      {asset.type === 'image' && <ImagePreview url={asset.url} onDownload={download} />}
      {asset.type === 'video' && <video src={asset.url} controls />}
      {asset.type === 'audio' && <audio src={asset.url} controls />}
      {asset.type === 'file' && (
        <a
          href={asset.url}
          target="_blank"
          rel="noreferrer noopener"
          onClick={(e) => {
            e.preventDefault();
            if (isWebAddress(asset.url)) openExternal(asset.url);
            else setViewing(true);
          }}
        >
          Open file
        </a>
      )}
      {viewing && (
        <Suspense fallback={null}>
          <FileViewerDialog asset={asset} onDownload={download} onClose={() => setViewing(false)} />
        </Suspense>
      )}
    </div>
  );
}
