import type { UpdateInfo } from '../account/updates/updateModel';
import { ToastArea } from '../shell/ToastArea';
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
