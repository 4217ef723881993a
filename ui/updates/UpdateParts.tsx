import { Button } from 'primereact/button';
import { notesText, type UpdateInfo } from './updateModel';

export function VersionLine({ info, product }: { info: UpdateInfo; product?: boolean }) {
  return (
    <div className="updateVersionLine">
      <b>{product ? 'Lumora Desktop' : 'Update available'}</b>
      <code className="updateFrom">{info.currentVersion}</code>
      <span>→</span>
      <code className="updateTo">{info.version}</code>
    </div>
  );
}

/** Notes keep their line breaks and scroll beyond `maxHeight`. */
export function UpdateNotes({ info, maxHeight }: { info: UpdateInfo; maxHeight: string }) {
  if (!info.notes) return <p className="updateHint updateNoNotes">{notesText(info)}</p>;
  return (
    <pre className="updateNotes" style={{ maxHeight }}>
      {info.notes}
    </pre>
  );
}

export function InstallButton({ installing, onInstall }: { installing: boolean; onInstall: () => void }) {
  return (
    <Button
      label={installing ? 'Installing…' : 'Install & relaunch'}
      icon="pi pi-arrow-circle-up"
      loading={installing}
      disabled={installing}
      onClick={onInstall}
    />
  );
}
