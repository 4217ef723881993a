import logo from '../shell/assets/logo.svg';
import { HAS_WINDOW_BUTTONS, OS, startDragging } from '../shell/platform';
import { WindowButtons } from '../shell/WindowButtons';

export function TopChrome({ onSettings, onReset }: { onSettings: () => void; onReset: () => void }) {
  return (
    <header className="topChrome">
      <div className={OS === 'macos' ? 'topChromeRow topChromeRowMac' : 'topChromeRow'}>
        <div className="titleDragRegion" data-drag-region onMouseDown={startDragging}>
          <img src={logo} alt="Lumora Desktop" draggable={false} />
        </div>
        <div className="topChromeActions">
          <button type="button" className="topActionBtn" onClick={onSettings}>
            <i aria-hidden="true" className="pi pi-cog" /> Settings
          </button>
          <button type="button" className="topActionBtn" onClick={onReset}>
            <i aria-hidden="true" className="pi pi-eraser" /> Reset
          </button>
        </div>
        {HAS_WINDOW_BUTTONS && <WindowButtons />}
      </div>
    </header>
  );
}
