import { AccountStatus } from '../account/AccountControls';
import type { AccountState } from '../account/useAccount';
import { useBuildSettings } from '../core/settingsContext';
import { FRONTEND_VERSION, openExternal } from '../core/platform';

interface Props {
  account?: AccountState;
  /** Failed cells of the current run. */
  errors?: number;
}

export function StatusBar({ account, errors = 0 }: Props = {}) {
  const settings = useBuildSettings();
  return (
    <footer className="statusBar">
      <div className="statusBarLeft">
        <span className="statusBarWorkspace">
          <i aria-hidden="true" className="pi pi-folder" /> lumora-desktop
        </span>
        {account && <AccountStatus account={account} />}
        <span className="statusBarErrors">
          <i aria-hidden="true" className="pi pi-times-circle" /> {errors}
        </span>
        <span>
          <i aria-hidden="true" className="pi pi-exclamation-triangle" /> 0
        </span>
      </div>
      <div className="statusBarRight">
        <span>UTF-8</span>
        <span>LF</span>
        {settings.makerSiteUrl && (
          <a
            className="statusBarMaker"
            href={settings.makerSiteUrl}
            onClick={(e) => {
              e.preventDefault();
              openExternal(settings.makerSiteUrl!);
            }}
          >
            {settings.makerNotice ?? settings.makerSiteUrl}
          </a>
        )}
        <span className="statusBarVersion">Lumora Desktop v{FRONTEND_VERSION}</span>
      </div>
    </footer>
  );
}
