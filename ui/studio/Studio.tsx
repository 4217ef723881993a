import { ToastArea } from '../shell/ToastArea';
import { StudioBody } from './StudioBody';

export default function Studio({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <ToastArea>
      <StudioBody onOpenSettings={onOpenSettings} />
    </ToastArea>
  );
}
