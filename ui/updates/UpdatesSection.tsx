import { Button } from 'primereact/button';
import { useState } from 'react';
import { InstallButton, UpdateNotes, VersionLine } from './UpdateParts';
import { installAndRelaunch, manualCheck } from './updater';
import { manualMessage, releasedLine, type UpdateInfo } from './updateModel';
import './updates.css';

/** Settings' "Updates" section: a manual check that shows even a dismissed version. */
export default function UpdatesSection() {
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [message, setMessage] = useState('');
  const [found, setFound] = useState<UpdateInfo | null>(null);

  const check = async () => {
    setChecking(true);
    setMessage('');
    setFound(null);
    const result = await manualCheck();
    setChecking(false);
    setMessage(manualMessage(result));
    if (result.kind === 'available') setFound(result.info);
  };

  // No usage event from here: only the studio's dialog records one.
  const install = async () => {
    setInstalling(true);
    try {
      await installAndRelaunch();
    } catch (e) {
      setInstalling(false);
      setMessage(String(e));
      setFound(null);
    }
  };

  const released = found ? releasedLine(found.date) : null;
  return (
    <section className="section updatesSection">
      <h2 className="sectionTitle">Updates</h2>
      <p className="sectionHint">
        Checks the release server for a newer signed build. If an update is available, it will download and restart the
        app. Your data and scenarios are stored separately and are kept.
      </p>
      <Button
        label={checking ? 'Checking…' : 'Check for updates'}
        icon="pi pi-cloud-download"
        loading={checking}
        disabled={checking || installing}
        onClick={() => void check()}
      />
      {message && <p className="sectionHint updateMessage">{message}</p>}
      {found && (
        <div className="updateInfoBox">
          <VersionLine info={found} />
          {released && <div className="updateReleased">{released}</div>}
          <UpdateNotes info={found} maxHeight="12rem" />
          <div className="updateButtons">
            <Button label="Cancel" icon="pi pi-times" text disabled={installing} onClick={() => setFound(null)} />
            <InstallButton installing={installing} onInstall={() => void install()} />
          </div>
        </div>
      )}
    </section>
  );
}
