// The usage event of an update started from the studio's dialog. Telemetry
// plugs its recorder in here; until then nothing is recorded.

export type UpdateInstalledRecorder = (fromVersion: string, toVersion: string) => void;

let recorder: UpdateInstalledRecorder = () => {};

export function setUpdateInstalledRecorder(r: UpdateInstalledRecorder): void {
  recorder = r;
}

/** Never throws: a telemetry fault must not stop an install. */
export function recordUpdateInstalled(fromVersion: string, toVersion: string): void {
  try {
    recorder(fromVersion, toVersion);
  } catch {
    // Ignored on purpose.
  }
}
