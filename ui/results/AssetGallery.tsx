import type { OutputAsset } from '../lib/types';
import { AssetCard } from './AssetCard';

export function AssetGallery({ assets }: { assets: OutputAsset[] }) {
  return (
    <div className="assetGallery">
      {assets.map((a, i) => (
        <AssetCard key={a.url} asset={a} index={i} />
      ))}
    </div>
  );
}
