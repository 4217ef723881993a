import { Button } from 'primereact/button';
import { Dialog } from 'primereact/dialog';

interface Props {
  header: string;
  message: string;
  action: string;
  onConfirm: () => void;
  onCancel: () => void;
  /** The action's icon; a removal's trash can unless told. */
  icon?: string;
  cancelLabel?: string;
}

export function ConfirmDialog({
  header,
  message,
  action,
  onConfirm,
  onCancel,
  icon = 'pi pi-trash',
  cancelLabel = 'Cancel',
}: Props) {
  return (
    <Dialog
      visible
      header={header}
      style={{ width: '28rem', maxWidth: '95vw' }}
      onHide={onCancel}
      footer={
        <>
          <Button label={cancelLabel} text onClick={onCancel} />
          <Button label={action} severity="danger" icon={icon} onClick={onConfirm} autoFocus />
        </>
      }
    >
      <p>{message}</p>
    </Dialog>
  );
}
