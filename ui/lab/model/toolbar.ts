// The Prompt tab's lab toolbar, the usage gate and the sign-in prompt's words.
import type { LabOperation } from './outcome';

export type LabDialog = 'compose' | 'optimize' | 'coach' | 'translate' | 'variations';

export interface ToolbarButton {
  dialog: LabDialog;
  label: string;
  icon: string;
  tooltip: string;
  severity: 'help' | 'info';
  /** The operation recorded in the usage event. */
  operation: LabOperation;
  needsPrompt: boolean;
}

export const LAB_TOOLBAR: readonly ToolbarButton[] = [
  {
    dialog: 'compose',
    label: 'Compose',
    icon: 'pi pi-sparkles',
    tooltip: 'Generate a prompt from a task description (Compose with AI)',
    severity: 'help',
    operation: 'metaprompt',
    needsPrompt: false,
  },
  {
    dialog: 'optimize',
    label: 'Optimize',
    icon: 'pi pi-bolt',
    tooltip: 'Rewrite the prompt for a target model or refine surgically',
    severity: 'info',
    operation: 'optimize',
    needsPrompt: true,
  },
  {
    dialog: 'coach',
    label: 'Coach',
    icon: 'pi pi-comments',
    tooltip: 'Get suggestions from Lab Assistant',
    severity: 'info',
    operation: 'coach',
    needsPrompt: true,
  },
  {
    dialog: 'translate',
    label: 'Translate',
    icon: 'pi pi-language',
    tooltip: "Rewrite the prompt for a different provider's syntax",
    severity: 'info',
    operation: 'translate-syntax',
    needsPrompt: true,
  },
  {
    dialog: 'variations',
    label: 'Variations',
    icon: 'pi pi-clone',
    tooltip: 'Produce up to 5 rewritten variants of this prompt along user-described axes',
    severity: 'help',
    operation: 'vary',
    needsPrompt: true,
  },
];

export function toolbarEnabled(button: ToolbarButton, editorText: string): boolean {
  return !button.needsPrompt || editorText.trim() !== '';
}

/** "local": the operation runs on one of the user's saved models, where no sign-in is needed. */
export type LabGate = 'allowed' | 'blocked' | 'local';

/** Metadata of the "lab_assistant_run" usage event; the user's ids travel with the event itself. */
export function labRunMetadata(
  operation: string,
  signedIn: boolean,
  onModel = false,
): { operation: string; gate: LabGate } {
  return { operation, gate: onModel ? 'local' : signedIn ? 'allowed' : 'blocked' };
}

export const SIGN_IN_TITLE = 'Sign in to use Lab Assistant';

export function signInPromptText(operation: string | null): string {
  return (
    'Sign in to your Lumora account to use the ' +
    (operation || 'Lab Assistant') +
    " feature. Your browser will open the login page; come back here when you're done."
  );
}

export type LabPress =
  | { open: 'dialog'; dialog: LabDialog; metadata: { operation: string; gate: LabGate } }
  | { open: 'sign-in'; operation: string; metadata: { operation: string; gate: LabGate } };

/**
 * Pressing a button: the usage event is recorded either way; a signed-in user, or anyone whose
 * operations run on a saved model, gets the dialog.
 */
export function labPress(button: ToolbarButton, signedIn: boolean, onModel = false): LabPress {
  const metadata = labRunMetadata(button.operation, signedIn, onModel);
  return signedIn || onModel
    ? { open: 'dialog', dialog: button.dialog, metadata }
    : { open: 'sign-in', operation: button.operation, metadata };
}
