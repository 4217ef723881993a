import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import { Dropdown } from 'primereact/dropdown';
import { useEffect, useRef, useState } from 'react';
import type { RunWithOption } from './model/runWith';
import { SIGN_IN_TITLE, signInPromptText } from './model/toolbar';

interface Props {
  operation: string | null;
  onClose: () => void;
  /** The desktop sign-in; settles when it has ended, whatever its result. */
  signIn: () => Promise<void>;
  /** The user's saved text models, which need no sign-in; the choice is offered when there are any. */
  models?: readonly RunWithOption[];
  onUseModel?: (key: string) => void;
}

/** Offered instead of a lab dialog to a user who is not signed in. */
export default function SignInPrompt({ operation, onClose, signIn, models = [], onUseModel }: Props) {
  const [busy, setBusy] = useState(false);
  const [picked, setModel] = useState('');
  const model = models.some((m) => m.value === picked) ? picked : (models[0]?.value ?? '');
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
      {onUseModel && models.length > 0 && (
        <div className="signInPromptLocal">
          <label htmlFor="lab-sign-in-model">Or run it with one of your saved models:</label>
          <div className="signInPromptLocalRow">
            <Dropdown
              inputId="lab-sign-in-model"
              options={[...models]}
              optionLabel="label"
              optionValue="value"
              value={model}
              onChange={(e) => setModel(e.value as string)}
            />
            <Button label="Use this model" outlined disabled={!model} onClick={() => onUseModel(model)} />
          </div>
        </div>
      )}
    </Dialog>
  );
}
