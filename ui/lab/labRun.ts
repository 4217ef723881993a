// The lab dialogs' run function over the bridge. The account side supplies
// the stored token and the session renewal.
import { invoke } from '../core/bridge';
import type { JsonObject } from './model/answer';
import { runOnModel, type LocalRunDeps } from './model/localModel';
import { runLabOperation, type LabAssistantOutcome, type LabRunDeps } from './model/outcome';

export interface LabAccount {
  accessToken(): string | null;
  /** True when the session was renewed and new tokens are stored. */
  refresh(): Promise<boolean>;
}

export function labRunDeps(account: LabAccount): LabRunDeps {
  return {
    accessToken: () => account.accessToken(),
    refresh: () => account.refresh(),
    invoke: (accessToken, operation, body) => invoke('lab_assistant_invoke', { accessToken, operation, body }),
  };
}

export function makeLabRun(
  account: LabAccount,
): (operation: string, input: JsonObject) => Promise<LabAssistantOutcome> {
  const deps = labRunDeps(account);
  return (operation, input) => runLabOperation(deps, operation, input);
}

/** The lab's operations on a saved model, through the chat command and its scheduler. */
export const localRunDeps: LocalRunDeps = {
  chat: (input) => invoke('chat_completion_invoke', { input }),
};

export function runOnSavedModel(key: string, operation: string, input: JsonObject): Promise<LabAssistantOutcome> {
  return runOnModel(localRunDeps, key, operation, input);
}
