// The lab's dialogs over the studio: the five dialogs (one lazy chunk, kept
// mounted after the first opening) and the sign-in prompt.
import { lazy, Suspense } from 'react';
import type { ProviderDto } from '../lib/types';
import type { LabState } from './useLab';

const LabDialogs = lazy(() => import('./dialogs/LabDialogs'));
const SignInPrompt = lazy(() => import('./SignInPrompt'));

interface Props {
  lab: LabState;
  editorText: string;
  selectedKeys: readonly string[];
  providers: readonly ProviderDto[];
  onApply: (text: string) => void;
  signIn: () => Promise<void>;
}

export function LabLayer({ lab, editorText, selectedKeys, providers, onApply, signIn }: Props) {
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
          run={lab.run}
          onOutcome={lab.onOutcome}
        />
      )}
      {lab.signInPrompt && (
        <SignInPrompt operation={lab.signInPrompt.operation} onClose={lab.closeSignInPrompt} signIn={signIn} />
      )}
    </Suspense>
  );
}
