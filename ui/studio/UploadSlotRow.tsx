import { fileNameOfPath } from '../lib/fileTypes';
import type { UploadSlot } from '../lib/profiles';
import type { UploadFiles } from '../run/runJob';

interface Props {
  slot: UploadSlot;
  paths: string | string[] | undefined;
  files: UploadFiles[string] | undefined;
  onChoose: (slot: UploadSlot) => void;
  onClear: (slot: UploadSlot) => void;
}

function shownState(paths: Props['paths'], files: Props['files']): [string, string] {
  if (paths !== undefined) {
    const list = Array.isArray(paths) ? paths : [paths];
    const text = list.length === 1 ? fileNameOfPath(list[0]) : list.length ? `${list.length} files` : '';
    return [text, list.join('\n')];
  }
  if (files) return [Array.isArray(files) ? `${files.length} file(s)` : files.name, ''];
  return ['', ''];
}

export function UploadSlotRow({ slot, paths, files, onChoose, onClear }: Props) {
  const [text, tooltip] = shownState(paths, files);
  const set = paths !== undefined || files !== undefined;
  return (
    <div className="uploadSlot">
      <div className="uploadLabel">{slot.label}</div>
      <div className="tabHint">{slot.helperText}</div>
      <div className="uploadRow">
        <button type="button" className="actionButton" onClick={() => onChoose(slot)}>
          <i aria-hidden="true" className="pi pi-folder-open" /> {files ? 'Change…' : 'Choose file…'}
        </button>
        {set && (
          <button
            type="button"
            className="iconBtn"
            title="Clear"
            aria-label={`Clear ${slot.label}`}
            onClick={() => onClear(slot)}
          >
            <i aria-hidden="true" className="pi pi-times" />
          </button>
        )}
        <span className="uploadState" title={tooltip}>
          {text}
        </span>
      </div>
    </div>
  );
}
