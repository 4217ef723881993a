import { useEffect, useState } from 'react';
import { browserScheduleEnv, scheduleUpdateChecks } from './checkSchedule';
import { backgroundCheck } from './updater';
import type { UpdateInfo } from './updateModel';

/** The root's current offer. Checks may overlap; the last one to finish wins. */
export function useUpdateCheck(): [UpdateInfo | null, () => void] {
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  useEffect(() => {
    let alive = true;
    const stop = scheduleUpdateChecks(() => {
      void backgroundCheck().then((r) => {
        if (alive) setInfo(r);
      });
    }, browserScheduleEnv());
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return [info, () => setInfo(null)];
}
