import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { useEffect, useRef, useState } from 'react';
import { SIGN_IN_TITLE, signInPromptText } from './model/toolbar';

interface Props {
  operation: string | null;
  onClose: () => void;
  /** The desktop sign-in; settles when it has ended, whatever its result. */
  signIn: () => Promise<void>;
}

/** Offered instead of a lab dialog to a user who is not signed in. */
export default function SignInPrompt({ operation, onClose, signIn }: Props) {
  const [busy, setBusy] = useState(false);
  // Closed by "Maybe later" meanwhile, the prompt is not this one's to close any more.
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );
  const start = () => {
    setBusy(true);
    void signIn().finally(() => shown.current && onClose());
  };
  return (
    <Dialog
      visible
      modal
      dismissableMask
      header={SIGN_IN_TITLE}
      style={{ width: '32rem', maxWidth: '90vw' }}
      onHide={onClose}
      footer={
        <>
          <Button label="Maybe later" outlined onClick={onClose} />
          <Button label="Sign in" icon="pi pi-user" loading={busy} onClick={start} />
        </>
      }
    >
      <p className="signInPromptText">{signInPromptText(operation)}</p>
      {operation && (
        <p className="signInPromptOperation">
          <small>
            Blocked operation: <code>{operation}</code>
          </small>
        </p>
      )}
    </Dialog>
  );
}
