import { flushAndClose } from '../account/cloud';
import { invoke } from './bridge';
import { useSystemTitleBar } from './titleBar';

const BUTTONS = [
  { label: 'Minimize', icon: 'pi-minus', cmd: 'plugin:window|minimize' },
  { label: 'Maximize', icon: 'pi-window-maximize', cmd: 'plugin:window|toggle_maximize' },
  { label: 'Close', icon: 'pi-times', cmd: 'plugin:window|close' },
] as const;

export function WindowButtons() {
  // With the system title bar the window manager draws the buttons.
  if (useSystemTitleBar()) return null;
  return (
    <div className="root windowButtons">
      {BUTTONS.map((b) => (
        <button
          key={b.label}
          type="button"
          className={b.label === 'Close' ? 'btn close' : 'btn'}
          title={b.label}
          aria-label={b.label}
          onClick={() => void (b.cmd === 'plugin:window|close' ? flushAndClose() : invoke(b.cmd).catch(() => {}))}
        >
          <i aria-hidden="true" className={`pi ${b.icon}`} />
        </button>
      ))}
    </div>
  );
}
