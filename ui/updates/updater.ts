// The update flow's calls to the shell's updater and process facilities.
import { invoke } from '../core/bridge';
import { readDismissedVersion } from './dismissedVersion';
import {
  backgroundResult,
  failureMessage,
  manualResult,
  offerFromFacility,
  type ManualCheck,
  type UpdateInfo,
} from './updateModel';

async function checkOffer(): Promise<UpdateInfo | null> {
  return offerFromFacility(await invoke('plugin:updater|check'));
}

/** Silent: any failure is no offer. */
export async function backgroundCheck(): Promise<UpdateInfo | null> {
  try {
    const offer = await checkOffer();
    // Read after the answer: a "Later" pressed while the check ran still counts.
    return backgroundResult(offer, readDismissedVersion());
  } catch {
    return null;
  }
}

export async function manualCheck(): Promise<ManualCheck> {
  try {
    return manualResult(await checkOffer());
  } catch (e) {
    return { kind: 'failed', message: failureMessage(e) };
  }
}

/** Downloads, verifies and installs the offered release, then restarts into it. Rejects with the failure's message. */
export async function installAndRelaunch(): Promise<void> {
  try {
    await invoke('plugin:updater|download_and_install');
    await invoke('plugin:process|restart');
  } catch (e) {
    throw failureMessage(e);
  }
}
