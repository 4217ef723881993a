import { useEffect, useState } from 'react';
import { secondsLeft, waitText, type CellWait } from '../run/waits';

/** The wait before a call's next attempt, counting down each second. */
export function WaitText({ wait }: { wait: CellWait }) {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    setNow(Date.now());
    if (secondsLeft(wait, Date.now()) === 0) return;
    const timer = setInterval(() => {
      const t = Date.now();
      setNow(t);
      if (secondsLeft(wait, t) === 0) clearInterval(timer);
    }, 1000);
    return () => clearInterval(timer);
  }, [wait]);
  return <div className="cellText cellMuted cellWait">{waitText(wait, now)}</div>;
}
