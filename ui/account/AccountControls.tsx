import './account.css';
import type { AccountState } from './useAccount';

/** The account's place in the top bar: the label and "Log out", or "Connect" (and "Cancel" while waiting). */
export function AccountControls({ account }: { account: AccountState }) {
  const { user, label, checking, busy } = account;
  if (user) {
    return (
      <>
        <span className="authUserLabel" title={label}>
          {label}
        </span>
        <button type="button" className="topActionBtn" disabled={busy} onClick={account.logout}>
          <i aria-hidden="true" className={busy ? 'pi pi-spin pi-spinner' : 'pi pi-sign-out'} />{' '}
          {busy ? 'Logging out...' : 'Log out'}
        </button>
      </>
    );
  }
  return (
    <>
      {checking && <span className="authInlineNote">Checking account...</span>}
      <button type="button" className="topActionBtn" disabled={checking || busy} onClick={() => void account.connect()}>
        <i aria-hidden="true" className={busy ? 'pi pi-spin pi-spinner' : 'pi pi-user'} />{' '}
        {busy ? 'Waiting browser...' : 'Connect'}
      </button>
      {busy && (
        <button type="button" className="topActionBtn" onClick={account.cancel}>
          <i aria-hidden="true" className="pi pi-times" /> Cancel
        </button>
      )}
    </>
  );
}

/** The status bar's account item and the last account failure. */
export function AccountStatus({ account }: { account: AccountState }) {
  const text = account.user ? account.label : account.checking ? 'Checking account...' : 'Not signed in';
  return (
    <>
      <span className="statusBarAccount">
        <i aria-hidden="true" className="pi pi-user" /> {text}
      </span>
      {account.error && (
        <span className="statusBarAuthError" title={account.error}>
          {account.error}
        </span>
      )}
    </>
  );
}
