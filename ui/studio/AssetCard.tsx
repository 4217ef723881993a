import { downloadAsset } from '../lib/assets';
import type { OutputAsset } from '../lib/types';
import { openExternal } from '../shell/platform';
import { ImagePreview } from './ImagePreview';

const TITLES = { image: 'Image', video: 'Video', audio: 'Audio', file: 'File' } as const;

export function AssetCard({ asset, index }: { asset: OutputAsset; index: number }) {
  const download = () => downloadAsset(asset, index);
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
            openExternal(asset.url);
          }}
        >
          Open file
        </a>
      )}
    </div>
  );
}
