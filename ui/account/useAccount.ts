import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../core/bridge';
import { useToast } from '../core/toast';
import { CANCELLED, checkWithRefresh, refreshSession, signIn, signOut } from './auth';
import { authDeps, telemetry, testTiming } from './cloud';
import { accountLabel, userIds, type AccountUser } from './session';

export const REFRESH_EVERY_MS = 1_500_000;

export interface AccountState {
  user: AccountUser | null;
  label: string;
  checking: boolean;
  busy: boolean;
  error: string;
  /** Runs the desktop sign-in; settles when it has ended, true when a user is signed in then. */
  connect: () => Promise<boolean>;
  cancel: () => void;
  logout: () => void;
}

/** The studio's account controls: check at mount, keep the session fresh, Connect, Cancel and Log out. */
export function useAccount(): AccountState {
  const toast = useToast();
  const [user, setUser] = useState<AccountUser | null>(null);
  const [checking, setChecking] = useState(true);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const busyRef = useRef(false);
  const pending = useRef<AbortController | null>(null);
  const signingIn = useRef<Promise<boolean> | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    setChecking(true);
    setError('');
    checkWithRefresh(authDeps)
      .then((s) => mounted.current && setUser(s.user))
      .catch((e) => {
        if (!mounted.current) return;
        setUser(null);
        setError(errorText(e));
      })
      .finally(() => mounted.current && setChecking(false));
    return () => {
      mounted.current = false;
      pending.current?.abort();
    };
  }, []);

  const signedIn = user !== null;
  useEffect(() => {
    if (!signedIn) return;
    const renew = () => {
      refreshSession(authDeps).catch(() => {});
    };
    const timer = setInterval(renew, testTiming().refreshEveryMs ?? REFRESH_EVERY_MS);
    window.addEventListener('focus', renew);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', renew);
    };
  }, [signedIn]);

  const setBusyBoth = (v: boolean) => {
    busyRef.current = v;
    setBusy(v);
  };

  const connect = useCallback((): Promise<boolean> => {
    // A second caller (the lab's sign-in prompt) waits for the sign-in already running.
    if (busyRef.current) return signingIn.current ?? Promise.resolve(false);
    setBusyBoth(true);
    setError('');
    pending.current?.abort();
    const handle = new AbortController();
    pending.current = handle;
    const run = (async () => {
      try {
        await signIn(authDeps, 'login', handle.signal);
        const s = await checkWithRefresh(authDeps);
        if (mounted.current) setUser(s.user);
        void telemetry.record('signin', userIds(s.user));
        toast({ severity: 'success', summary: 'Account', detail: 'Connected to Kestrune platform.' });
        return s.user !== null;
      } catch (e) {
        const message = errorText(e);
        if (!handle.signal.aborted && message !== CANCELLED) {
          if (mounted.current) setError(message);
          toast({ severity: 'error', summary: 'Account', detail: message });
        }
        return false;
      } finally {
        if (pending.current === handle) pending.current = null;
        // A cancelled sign-in has already given the controls back.
        if (!handle.signal.aborted && mounted.current) setBusyBoth(false);
      }
    })();
    signingIn.current = run;
    void run.finally(() => {
      if (signingIn.current === run) signingIn.current = null;
    });
    return run;
  }, [toast]);

  const cancel = useCallback(() => {
    pending.current?.abort();
    pending.current = null;
    setBusyBoth(false);
    setError('');
  }, []);

  const logout = useCallback(() => {
    if (busyRef.current) return;
    setBusyBoth(true);
    setError('');
    const ids = userIds(user);
    void (async () => {
      try {
        await signOut(authDeps);
        if (mounted.current) setUser(null);
        void telemetry.record('signout', ids);
        toast({ severity: 'info', summary: 'Account', detail: 'Logged out.' });
      } catch (e) {
        const message = errorText(e);
        if (mounted.current) setError(message);
        toast({ severity: 'error', summary: 'Account', detail: message });
      } finally {
        if (mounted.current) setBusyBoth(false);
      }
    })();
  }, [toast, user]);

  return { user, label: accountLabel(user), checking, busy, error, connect, cancel, logout };
}
