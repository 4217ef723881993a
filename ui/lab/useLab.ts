// The studio's side of the lab assistant: which dialog is open, the sign-in
// prompt, and the run function bound to the stored session.
import { useCallback, useMemo, useRef, useState } from 'react';
import { refreshSession } from '../account/auth';
import { authDeps, telemetry } from '../account/cloud';
import { userIds } from '../account/session';
import { tokenStore } from '../account/tokenStore';
import type { AccountState } from '../account/useAccount';
import type { ProviderDto, SavedModel } from '../lib/types';
import type { RunLab } from './dialogs/types';
import { makeLabRun, runOnSavedModel } from './labRun';
import type { LabAssistantOutcome } from './model/outcome';
import { effectiveRunWith, RUN_WITH_KEY, runsOnModel, runWithOptions, type RunWithOption } from './model/runWith';
import { labPress, labRunMetadata, type LabDialog, type ToolbarButton } from './model/toolbar';

export interface SignInPromptState {
  /** The refused operation; null when none is known. */
  operation: string | null;
  /** The dialog the user asked for, opened once the sign-in succeeds. */
  dialog: LabDialog | null;
}

export interface LabState {
  press: (button: ToolbarButton) => void;
  open: LabDialog | null;
  /** True once any dialog was opened: the dialogs' chunk loads then and stays mounted. */
  wanted: boolean;
  closeDialog: () => void;
  run: RunLab;
  /** Where the operations run: "cloud" or a saved text model's key. */
  runWith: string;
  runWithOptions: RunWithOption[];
  setRunWith: (value: string) => void;
  onOutcome: (outcome: LabAssistantOutcome, operation: string) => void;
  signInPrompt: SignInPromptState | null;
  closeSignInPrompt: () => void;
  /** The prompt's sign-in: settles when it has ended; a success opens the dialog that was asked for. */
  signIn: () => Promise<void>;
  /** The prompt's other way: run on the saved model `key` from now on, and open the dialog asked for. */
  switchToSavedModel: (key: string) => void;
}

const labRun = makeLabRun({
  accessToken: () => tokenStore.accessToken(),
  refresh: () => refreshSession(authDeps),
});

function loadRunWith(): string | null {
  try {
    return localStorage.getItem(RUN_WITH_KEY);
  } catch {
    return null;
  }
}

function saveRunWith(value: string) {
  try {
    localStorage.setItem(RUN_WITH_KEY, value);
  } catch {
    // Storage can be unavailable; the choice then lasts until the page reloads.
  }
}

export function useLab(
  account: AccountState,
  saved: readonly SavedModel[],
  providers: readonly ProviderDto[],
): LabState {
  const [storedRunWith, setStoredRunWith] = useState(loadRunWith);
  const options = useMemo(() => runWithOptions(saved, providers), [saved, providers]);
  const runWith = effectiveRunWith(storedRunWith, options);
  const setRunWith = useCallback((value: string) => {
    setStoredRunWith(value);
    saveRunWith(value);
  }, []);
  const runWithNow = useRef(runWith);
  runWithNow.current = runWith;
  const run: RunLab = useCallback(
    (operation, input) =>
      runsOnModel(runWith) ? runOnSavedModel(runWith, operation, input) : labRun(operation, input),
    [runWith],
  );
  const [open, setOpen] = useState<LabDialog | null>(null);
  const [wanted, setWanted] = useState(false);
  const [signInPrompt, setSignInPromptState] = useState<SignInPromptState | null>(null);
  // Read after the sign-in's wait, when the state seen by the callback is stale.
  const promptNow = useRef<SignInPromptState | null>(null);
  const setSignInPrompt = useCallback((next: SignInPromptState | null) => {
    promptNow.current = next;
    setSignInPromptState(next);
  }, []);
  const openNow = useRef<LabDialog | null>(null);
  openNow.current = open;
  // The toolbar's handler stays the same function while the user changes.
  const user = useRef(account.user);
  user.current = account.user;

  const press = useCallback(
    (button: ToolbarButton) => {
      const signedIn = user.current !== null;
      const pressed = labPress(button, signedIn, runsOnModel(runWithNow.current));
      void telemetry.record('lab_assistant_run', { ...userIds(user.current), metadata: pressed.metadata });
      if (pressed.open === 'dialog') {
        setWanted(true);
        setOpen(pressed.dialog);
      } else {
        setSignInPrompt({ operation: pressed.operation, dialog: button.dialog });
      }
    },
    [setSignInPrompt],
  );

  const onOutcome = useCallback(
    (outcome: LabAssistantOutcome, operation: string) => {
      if (outcome.kind !== 'unauthenticated') return;
      setSignInPrompt({ operation, dialog: openNow.current });
      setOpen(null);
    },
    [setSignInPrompt],
  );

  const closeDialog = useCallback(() => setOpen(null), []);
  const closeSignInPrompt = useCallback(() => setSignInPrompt(null), [setSignInPrompt]);

  const { connect } = account;
  const signIn = useCallback(async () => {
    const asked = promptNow.current;
    const signedIn = await connect();
    // A prompt dismissed meanwhile asked for nothing any more.
    if (!signedIn || !asked?.dialog || promptNow.current !== asked) return;
    setWanted(true);
    setOpen(asked.dialog);
  }, [connect]);

  const switchToSavedModel = useCallback(
    (key: string) => {
      const asked = promptNow.current;
      setRunWith(key);
      setSignInPrompt(null);
      if (!asked?.dialog) return;
      if (asked.operation) {
        const metadata = labRunMetadata(asked.operation, user.current !== null, true);
        void telemetry.record('lab_assistant_run', { ...userIds(user.current), metadata });
      }
      setWanted(true);
      setOpen(asked.dialog);
    },
    [setRunWith, setSignInPrompt],
  );

  return useMemo(
    () => ({
      press,
      open,
      wanted,
      closeDialog,
      run,
      runWith,
      runWithOptions: options,
      setRunWith,
      onOutcome,
      signInPrompt,
      closeSignInPrompt,
      signIn,
      switchToSavedModel,
    }),
    [
      press,
      open,
      wanted,
      closeDialog,
      run,
      runWith,
      options,
      setRunWith,
      onOutcome,
      signInPrompt,
      closeSignInPrompt,
      signIn,
      switchToSavedModel,
    ],
  );
}
