// The five lab dialogs as one lazy chunk. All stay mounted while the studio
// lives, so the settings that outlast a closing (Optimize's mode, target and
// goals, Translate's two styles) are kept.
import type { LabDialog } from '../model/toolbar';
import { CoachDialog } from './CoachDialog';
import { ComposeDialog } from './ComposeDialog';
import { OptimizeDialog } from './OptimizeDialog';
import { TranslateDialog } from './TranslateDialog';
import type { LabDialogProps } from './types';
import { VariationsDialog } from './VariationsDialog';

export type LabDialogsProps = Omit<LabDialogProps, 'visible'> & { open: LabDialog | null };

export default function LabDialogs({ open, ...rest }: LabDialogsProps) {
  return (
    <>
      <ComposeDialog {...rest} visible={open === 'compose'} />
      <OptimizeDialog {...rest} visible={open === 'optimize'} />
      <CoachDialog {...rest} visible={open === 'coach'} />
      <TranslateDialog {...rest} visible={open === 'translate'} />
      <VariationsDialog {...rest} visible={open === 'variations'} />
    </>
  );
}
