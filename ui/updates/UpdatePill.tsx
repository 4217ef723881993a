import { lazy, Suspense, useState } from 'react';
import { Tip } from '../core/Tip';
import { pillLabel, pillTooltip, type UpdateInfo } from './updateModel';
import './updates.css';

const UpdateDialog = lazy(() => import('./UpdateDialog'));

interface Props {
  info: UpdateInfo;
  /** "Later": the root forgets the offer, so the pill goes. */
  onDismissed: () => void;
}

/** The header's update pill and the dialog behind it. */
export function UpdatePill({ info, onDismissed }: Props) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Tip text={pillTooltip(info)}>
        <button type="button" className="topActionBtn updatePillBtn" onClick={() => setOpen(true)}>
          <i aria-hidden="true" className="pi pi-arrow-circle-up" /> {pillLabel(info)}
        </button>
      </Tip>
      {open && (
        <Suspense fallback={null}>
          <UpdateDialog
            info={info}
            onClose={() => setOpen(false)}
            onLater={() => {
              setOpen(false);
              onDismissed();
            }}
          />
        </Suspense>
      )}
    </>
  );
}
