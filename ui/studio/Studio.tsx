import type { UpdateInfo } from '../updates/updateModel';
import { ToastArea } from '../core/ToastArea';
import { StudioBody } from './StudioBody';

interface Props {
  onOpenSettings: () => void;
  update?: UpdateInfo | null;
  onUpdateDismissed?: () => void;
}

export default function Studio({ onOpenSettings, update = null, onUpdateDismissed = () => {} }: Props) {
  return (
    <ToastArea>
      <StudioBody onOpenSettings={onOpenSettings} update={update} onUpdateDismissed={onUpdateDismissed} />
    </ToastArea>
  );
}
