import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';

interface Props {
  header: string;
  message: string;
  action: string;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ header, message, action, onConfirm, onCancel }: Props) {
  return (
    <Dialog
      visible
      header={header}
      style={{ width: '28rem', maxWidth: '95vw' }}
      onHide={onCancel}
      footer={
        <>
          <Button label="Cancel" text onClick={onCancel} />
          <Button label={action} severity="danger" icon="pi pi-trash" onClick={onConfirm} autoFocus />
        </>
      }
    >
      <p>{message}</p>
    </Dialog>
  );
}
