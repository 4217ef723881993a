// The version whose pill the user hid ("Later"), kept in local storage.

export const DISMISSED_VERSION_KEY = 'updater.dismissedVersion';

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function defaultStore(): Store | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Unreadable storage reads as no entry. */
export function readDismissedVersion(store: Store | null = defaultStore()): string | null {
  try {
    const v = store?.getItem(DISMISSED_VERSION_KEY) ?? null;
    return v === null || v.trim() === '' ? null : v;
  } catch {
    return null;
  }
}

/** A blank version removes the entry. A storage that refuses the write leaves the pill to come back next check. */
export function writeDismissedVersion(version: string, store: Store | null = defaultStore()): void {
  try {
    if (version.trim() === '') store?.removeItem(DISMISSED_VERSION_KEY);
    else store?.setItem(DISMISSED_VERSION_KEY, version);
  } catch {
    // Nothing else to do: the dismissal just does not last.
  }
}
