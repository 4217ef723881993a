import { useEffect, useState } from 'react';
import { flushAndClose } from '../account/cloud';
import { invoke } from '../core/bridge';
import { useSystemTitleBar } from '../core/titleBar';

/** The window's maximized state; a maximize or restore by any means resizes the page, so it is read again then. */
function useMaximized(): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const [read] = useState(() => {
    let latest = 0;
    return () => {
      const ask = ++latest;
      invoke('plugin:window|is_maximized')
        .then((v) => ask === latest && setMaximized(v === true))
        .catch(() => {});
    };
  });
  useEffect(() => {
    read();
    window.addEventListener('resize', read);
    return () => window.removeEventListener('resize', read);
  }, [read]);
  return [maximized, read];
}

export function WindowButtons() {
  const [maximized, readMaximized] = useMaximized();
  // With the system title bar the window manager draws the buttons.
  if (useSystemTitleBar()) return null;
  const buttons = [
    { id: 'minimize', label: 'Minimize', icon: 'pi-minus', press: () => invoke('plugin:window|minimize') },
    maximized
      ? {
          id: 'maximize',
          label: 'Restore',
          icon: 'pi-window-minimize',
          press: () => invoke('plugin:window|toggle_maximize'),
        }
      : {
          id: 'maximize',
          label: 'Maximize',
          icon: 'pi-window-maximize',
          press: () => invoke('plugin:window|toggle_maximize'),
        },
    { id: 'close', label: 'Close', icon: 'pi-times', press: flushAndClose },
  ];
  return (
    <div className="root windowButtons">
      {buttons.map((b) => (
        <button
          key={b.id}
          type="button"
          className={b.label === 'Close' ? 'btn close' : 'btn'}
          title={b.label}
          aria-label={b.label}
          onClick={() =>
            void b
              .press()
              .then(readMaximized)
              .catch(() => {})
          }
        >
          <i aria-hidden="true" className={`pi ${b.icon}`} />
        </button>
      ))}
    </div>
  );
}
