import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';
import type { ProviderDto } from '../lib/types';
import { removeProviderMessage } from './library';

interface Props {
  provider: ProviderDto;
  models: number;
  onConfirm: () => void;
  onCancel: () => void;
}

export default function RemoveProviderDialog({ provider, models, onConfirm, onCancel }: Props) {
  return (
    <Dialog
      visible
      header="Remove provider"
      style={{ width: '28rem', maxWidth: '95vw' }}
      onHide={onCancel}
      footer={
        <>
          <Button label="Cancel" text severity="secondary" onClick={onCancel} />
          <Button label="Remove" severity="danger" icon="pi pi-trash" onClick={onConfirm} autoFocus />
        </>
      }
    >
      <p>{removeProviderMessage(provider.name, models)}</p>
    </Dialog>
  );
}
