import { Button } from 'primereact/button';
import './account.css';
import { Dialog } from 'primereact/dialog';
import { useEffect, useState } from 'react';
import { telemetry } from './cloud';
import { PrivacyPolicyLink } from './privacyLink';

interface Props {
  appVersion: string;
  os: string;
  arch: string;
}

/** Asks once whether usage statistics may be sent; with an answer on file it starts telemetry instead. */
export function ConsentDialog({ appVersion, os, arch }: Props) {
  const [open, setOpen] = useState(false);

  useEffect(() => {
    if (telemetry.consent() === 'undecided') setOpen(true);
    else void telemetry.init(appVersion, os, arch);
  }, [appVersion, os, arch]);

  const answer = (granted: boolean) => {
    telemetry.setConsent(granted ? 'granted' : 'denied');
    setOpen(false);
    if (granted) void telemetry.init(appVersion, os, arch);
  };

  // Without a close button the kit ignores Escape; closing that way still counts as "No thanks".
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      telemetry.setConsent('denied');
      setOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open]);

  return (
    <Dialog
      visible={open}
      modal
      closable={false}
      dismissableMask={false}
      header="Help improve Lumora Desktop?"
      style={{ width: '34rem', maxWidth: '92vw' }}
      className="consentDialog"
      onHide={() => {
        if (open) answer(false);
      }}
      footer={
        <>
          <Button label="No thanks" outlined onClick={() => answer(false)} />
          <Button label="Yes, help improve" onClick={() => answer(true)} />
        </>
      }
    >
      <p>
        We&apos;d like to collect <b>anonymous usage statistics</b> to understand which features matter and to fix bugs
        faster. Your choice here doesn&apos;t affect any feature — the app works the same either way.
      </p>
      <p>
        <b>What we&apos;d collect:</b>
      </p>
      <ul>
        <li>An anonymous device identifier (random ID stored locally)</li>
        <li>App version, OS, and approximate country</li>
        <li>Which Lab Assistant buttons you press (Compose, Optimize, Coach, Translate)</li>
        <li>If you sign in: the link between this device and your account</li>
      </ul>
      <p>
        <b>What we never collect:</b>
      </p>
      <ul>
        <li>Prompt text or AI responses</li>
        <li>API keys or credentials</li>
        <li>Email addresses or names in event payloads</li>
      </ul>
      <p>
        You can change this any time in <b>Settings → Privacy</b>. <PrivacyPolicyLink />
      </p>
    </Dialog>
  );
}
