// The lab's dialogs over the studio: the five dialogs (one lazy chunk, kept
// mounted after the first opening) and the sign-in prompt.
import { lazy, Suspense } from 'react';
import type { ProviderDto } from '../lib/types';
import type { AddVariants } from './dialogs/types';
import { runsOnModel } from './model/runWith';
import type { LabState } from './useLab';

const LabDialogs = lazy(() => import('./dialogs/LabDialogs'));
const SignInPrompt = lazy(() => import('./SignInPrompt'));

interface Props {
  lab: LabState;
  editorText: string;
  selectedKeys: readonly string[];
  providers: readonly ProviderDto[];
  onApply: (text: string) => void;
  onAddVariants: AddVariants;
  signIn: () => Promise<void>;
}

export function LabLayer({ lab, editorText, selectedKeys, providers, onApply, onAddVariants, signIn }: Props) {
  return (
    <Suspense fallback={null}>
      {lab.wanted && (
        <LabDialogs
          open={lab.open}
          onClose={lab.closeDialog}
          editorText={editorText}
          selectedKeys={selectedKeys}
          providers={providers}
          onApply={onApply}
          onAddVariants={onAddVariants}
          run={lab.run}
          runWith={lab.runWith}
          runWithOptions={lab.runWithOptions}
          onRunWith={lab.setRunWith}
          onOutcome={lab.onOutcome}
        />
      )}
      {lab.signInPrompt && (
        <SignInPrompt
          operation={lab.signInPrompt.operation}
          onClose={lab.closeSignInPrompt}
          signIn={signIn}
          models={lab.runWithOptions.filter((o) => runsOnModel(o.value))}
          onUseModel={lab.switchToSavedModel}
        />
      )}
    </Suspense>
  );
}
