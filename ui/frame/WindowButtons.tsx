import { useEffect, useState } from 'react';
import { flushAndClose } from '../account/cloud';
import { invoke, subscribe } from '../core/bridge';
import { useSystemTitleBar } from '../core/titleBar';

/**
 * The window's maximized state. The shell reports each change the window manager confirms; the page also
 * reads it again on resize, for shells that do not report it.
 */
function useMaximized(): [boolean, () => void] {
  const [maximized, setMaximized] = useState(false);
  const [read] = useState(() => {
    let latest = 0;
    const ask = () => {
      const mine = ++latest;
      invoke('plugin:window|is_maximized')
        .then((v) => mine === latest && setMaximized(v === true))
        .catch(() => {});
    };
    return Object.assign(ask, { cancel: () => void ++latest });
  });
  useEffect(() => {
    read();
    window.addEventListener('resize', read);
    const unsubscribe = subscribe('window:maximized', (v) => {
      if (typeof v !== 'boolean') return;
      // A reading still on its way is older than this report.
      read.cancel();
      setMaximized(v);
    });
    return () => {
      window.removeEventListener('resize', read);
      unsubscribe();
    };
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
