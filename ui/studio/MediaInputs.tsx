import { modalityLabel, type UploadSlot } from '../lib/profiles';
import type { SavedModel } from '../lib/types';
import type { UploadFiles } from '../run/runJob';
import type { AttachmentPaths } from '../run/studioState';
import { UploadSlotRow } from './UploadSlotRow';

interface Props {
  models: SavedModel[];
  slots: UploadSlot[];
  paths: AttachmentPaths;
  files: UploadFiles;
  onChoose: (slot: UploadSlot) => void;
  onClear: (slot: UploadSlot) => void;
}

const OUTPUT_CHIPS: Array<[string, string]> = [
  ['text', 'Text output'],
  ['image', 'Image output'],
  ['video', 'Video output'],
  ['audio_music', 'Audio output'],
];

export function MediaInputs({ models, slots, paths, files, onChoose, onClear }: Props) {
  const has = (modality: string) => models.some((m) => m.modality === modality);
  const imageInput = models.some((m) => (m.modality === 'image' || m.modality === 'video') && m.referenceImage);
  const fileInput = models.some((m) => m.acceptsFileAttachments);
  const categories = [...new Set(models.map((m) => modalityLabel(m.modality)))];
  return (
    <section className="mediaInputs" role="region" aria-label="fal.ai inputs">
      <div className="mediaTitle">fal.ai · inputs</div>
      <div className="chipRow">
        {OUTPUT_CHIPS.filter(([m]) => has(m)).map(([m, label]) => (
          <span className="chip" key={m}>
            {label}
          </span>
        ))}
        {imageInput && <span className="chip chipHighlight">Image input</span>}
        {fileInput && <span className="chip chipHighlight">File / media input</span>}
      </div>
      <div className="mediaCategories">Categories: {categories.join(', ')}</div>
      {slots.map((s) => (
        <UploadSlotRow
          key={s.fieldName}
          slot={s}
          paths={paths[s.fieldName]}
          files={files[s.fieldName]}
          onChoose={onChoose}
          onClear={onClear}
        />
      ))}
      {slots.length === 0 && (imageInput || fileInput) && (
        <p className="tabHint">
          This selection accepts media inputs. Add files via <b>Model params</b> (JSON) <code>input</code> if no upload
          row appears here (model metadata may be incomplete).
        </p>
      )}
    </section>
  );
}
