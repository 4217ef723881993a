import { Button } from 'primereact/button';
import { Checkbox } from 'primereact/checkbox';
import { Dialog } from 'primereact/dialog';
import { useState } from 'react';
import { telemetry } from './cloud';
import { PrivacyPolicyLink } from './privacyLink';
import type { Consent } from './telemetry';

const HINTS: Record<Consent, string> = {
  granted: 'Currently sharing anonymous events with Lumora.',
  denied: 'Currently NOT sharing usage data.',
  undecided: 'No choice made yet — first-launch dialog will ask.',
};

const ERASE_QUESTION =
  "Delete the usage events tied to this install from Lumora's servers and stop collecting them on this device?";

export function PrivacySection() {
  const [consent, setConsent] = useState<Consent>(() => telemetry.consent());
  const [erasing, setErasing] = useState(false);
  const [confirming, setConfirming] = useState(false);

  const choose = (value: Consent) => {
    telemetry.setConsent(value);
    setConsent(value);
  };

  const erase = async () => {
    setConfirming(false);
    setErasing(true);
    try {
      await telemetry.erase();
      choose('denied');
    } finally {
      setErasing(false);
    }
  };

  return (
    <section className="section">
      <h2 className="sectionTitle">Privacy</h2>
      <p className="sectionHint">
        Anonymous usage statistics help us understand which features matter and fix bugs faster. We never collect prompt
        text, AI responses, or your API keys. <PrivacyPolicyLink />
      </p>
      <div className="field">
        <label className="checkboxRow">
          <Checkbox
            inputId="telemetryConsent"
            checked={consent === 'granted'}
            onChange={(e) => choose(e.checked ? 'granted' : 'denied')}
          />{' '}
          Send anonymous usage statistics
        </label>
        <p className="sectionHint telemetryHint">{HINTS[consent]}</p>
      </div>
      <div className="field">
        <Button
          type="button"
          severity="danger"
          outlined
          icon={erasing ? 'pi pi-spin pi-spinner' : 'pi pi-trash'}
          label={erasing ? 'Erasing…' : 'Delete my telemetry data'}
          disabled={erasing}
          onClick={() => setConfirming(true)}
        />
        <p className="sectionHint">
          Deletes the events tied to this install from Lumora&apos;s servers and disables further collection on this
          device.
        </p>
      </div>
      {confirming && (
        <Dialog
          visible
          header="Delete telemetry data"
          style={{ width: '28rem', maxWidth: '95vw' }}
          onHide={() => setConfirming(false)}
          footer={
            <>
              <Button label="Cancel" text severity="secondary" onClick={() => setConfirming(false)} />
              <Button label="Delete" severity="danger" icon="pi pi-trash" onClick={() => void erase()} autoFocus />
            </>
          }
        >
          <p>{ERASE_QUESTION}</p>
        </Dialog>
      )}
    </section>
  );
}
