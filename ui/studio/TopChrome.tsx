import type { ReactNode } from 'react';
import { AccountControls } from '../account/AccountControls';
import type { AccountState } from '../account/useAccount';
import logo from '../frame/assets/logo.svg';
import { HAS_WINDOW_BUTTONS, OS, startDragging } from '../core/platform';
import { Tip } from '../core/Tip';
import { WindowButtons } from '../frame/WindowButtons';

interface Props {
  /** First in the action group while an update is offered. */
  updatePill?: ReactNode;
  onSettings: () => void;
  onReset: () => void;
  onSave: () => void;
  saveDisabled: boolean;
  saveTooltip: string;
  account?: AccountState;
}

export function TopChrome({ updatePill, onSettings, onReset, onSave, saveDisabled, saveTooltip, account }: Props) {
  return (
    <header className="topChrome">
      <div className={OS === 'macos' ? 'topChromeRow topChromeRowMac' : 'topChromeRow'}>
        <div className="titleDragRegion" data-drag-region onMouseDown={startDragging}>
          <img src={logo} alt="Lumora Desktop" draggable={false} />
        </div>
        <div className="topChromeActions">
          {updatePill}
          {account && <AccountControls account={account} />}
          <button type="button" className="topActionBtn" onClick={onSettings}>
            <i aria-hidden="true" className="pi pi-cog" /> Settings
          </button>
          <Tip text={saveTooltip}>
            <button type="button" className="topActionBtn" disabled={saveDisabled} onClick={onSave}>
              <i aria-hidden="true" className="pi pi-save" /> Save Scenario
            </button>
          </Tip>
          <button type="button" className="topActionBtn" onClick={onReset}>
            <i aria-hidden="true" className="pi pi-eraser" /> Reset
          </button>
        </div>
        {HAS_WINDOW_BUTTONS && <WindowButtons />}
      </div>
    </header>
  );
}
