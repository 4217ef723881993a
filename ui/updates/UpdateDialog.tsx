import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useState } from 'react';
import { useToast } from '../core/toast';
import { writeDismissedVersion } from './dismissedVersion';
import { InstallButton, UpdateNotes, VersionLine } from './UpdateParts';
import { installAndRelaunch } from './updater';
import { releasedLine, type UpdateInfo } from './updateModel';
import { recordUpdateInstalled } from './usageSeam';

interface Props {
  info: UpdateInfo;
  /** Closing any other way than "Later" keeps the pill. */
  onClose: () => void;
  onLater: () => void;
}

export default function UpdateDialog({ info, onClose, onLater }: Props) {
  const [installing, setInstalling] = useState(false);
  const toast = useToast();
  const released = releasedLine(info.date);

  const install = async () => {
    setInstalling(true);
    recordUpdateInstalled(info.currentVersion, info.version);
    try {
      await installAndRelaunch();
    } catch (message) {
      setInstalling(false);
      toast({ severity: 'error', summary: 'Update', detail: String(message) });
    }
  };

  const footer = (
    <div className="updateButtons">
      <span title="Hide this version's pill until a newer release">
        <Button
          label="Later"
          outlined
          disabled={installing}
          onClick={() => {
            writeDismissedVersion(info.version);
            onLater();
          }}
        />
      </span>
      <InstallButton installing={installing} onInstall={() => void install()} />
    </div>
  );

  return (
    <Dialog
      visible
      modal
      header="Update available"
      style={{ width: '36rem', maxWidth: '92vw' }}
      closable={!installing}
      closeOnEscape={!installing}
      dismissableMask={!installing}
      footer={footer}
      onHide={() => {
        if (!installing) onClose();
      }}
    >
      <VersionLine info={info} product />
      {released && <div className="updateReleased">{released}</div>}
      <UpdateNotes info={info} maxHeight="14rem" />
      <small className="updateHint">The app will download the signed update, install it, and relaunch.</small>
    </Dialog>
  );
}
