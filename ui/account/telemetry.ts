/** Usage events with consent: an in-memory queue sent in batches through the native side. */

import type { KeyValueStore } from './tokenStore';

export const CONSENT_KEY = 'telemetry.consent';
export const INSTALL_SENT_KEY = 'telemetry.installSent';
export const LAST_LAUNCH_KEY = 'telemetry.lastLaunchAt';

export const QUEUE_LIMIT = 200;
export const QUEUE_KEEP = 100;
export const BATCH_SIZE = 50;
export const FLUSH_DELAY_MS = 5_000;
export const LAUNCH_GAP_MS = 86_400_000;

export type Consent = 'granted' | 'denied' | 'undecided';

export interface TelemetryEvent {
  installId?: string;
  type?: string;
  at?: string;
  userId?: string;
  companyId?: string;
  appVersion?: string;
  os?: string;
  arch?: string;
  locale?: string;
  metadata?: Record<string, unknown>;
}

export interface RecordOptions {
  userId?: string;
  companyId?: string;
  metadata?: Record<string, unknown>;
}

export interface TelemetryDeps {
  storage(): KeyValueStore | null;
  installId(): Promise<string>;
  sendBatch(events: TelemetryEvent[]): Promise<unknown>;
  /** POST {installId} to the cloud's erase address; may reject. */
  erase(installId: string): Promise<unknown>;
  now(): number;
  locale(): string | undefined;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  /** False when the build has no cloud service: nothing is recorded. */
  enabled(): boolean;
}

export class Telemetry {
  private queue: TelemetryEvent[] = [];
  private timer: unknown = null;
  private idRequest: Promise<string> | null = null;
  private appVersion: string | undefined;
  private os: string | undefined;
  private arch: string | undefined;

  constructor(private readonly deps: TelemetryDeps) {}

  private get(key: string): string | null {
    try {
      return this.deps.storage()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }
  private set(key: string, value: string | null): void {
    try {
      const s = this.deps.storage();
      if (!s) return;
      if (value === null) s.removeItem(key);
      else s.setItem(key, value);
    } catch {
      /* storage unavailable */
    }
  }

  consent(): Consent {
    const v = this.get(CONSENT_KEY);
    return v === 'granted' || v === 'denied' ? v : 'undecided';
  }

  setConsent(value: Consent): void {
    if (value === 'undecided') this.set(CONSENT_KEY, null);
    else this.set(CONSENT_KEY, value);
    if (value !== 'granted') this.dropQueue();
  }

  /** Asked once per run; a failure is remembered too. */
  installId(): Promise<string> {
    if (!this.idRequest) {
      this.idRequest = this.deps.installId();
      this.idRequest.catch(() => {});
    }
    return this.idRequest;
  }

  pending(): readonly TelemetryEvent[] {
    return this.queue;
  }

  async init(appVersion: string | undefined, os: string | undefined, arch: string | undefined): Promise<void> {
    this.appVersion = appVersion;
    this.os = os;
    this.arch = arch;
    if (this.consent() !== 'granted') return;
    try {
      await this.installId();
    } catch {
      /* recording drops the events */
    }
    if (this.get(INSTALL_SENT_KEY) === null) {
      await this.record('install');
      this.set(INSTALL_SENT_KEY, '1');
    }
    const last = Number(this.get(LAST_LAUNCH_KEY) ?? 0);
    const now = this.deps.now();
    if (now - (Number.isFinite(last) ? last : 0) >= LAUNCH_GAP_MS) {
      await this.record('launch');
      this.set(LAST_LAUNCH_KEY, String(this.deps.now()));
    }
  }

  async record(type: string, options: RecordOptions = {}): Promise<void> {
    if (this.consent() !== 'granted' || !this.deps.enabled()) return;
    let installId: string;
    try {
      installId = await this.installId();
    } catch {
      return;
    }
    // Consent may have changed while the identifier was read.
    if (this.consent() !== 'granted') return;
    const event: TelemetryEvent = { installId, type, at: new Date(this.deps.now()).toISOString() };
    if (options.userId !== undefined) event.userId = options.userId;
    if (options.companyId !== undefined) event.companyId = options.companyId;
    if (this.appVersion) event.appVersion = this.appVersion;
    if (this.os) event.os = this.os;
    if (this.arch) event.arch = this.arch;
    const locale = this.deps.locale();
    if (locale) event.locale = locale;
    if (options.metadata !== undefined) event.metadata = options.metadata;
    this.queue.push(event);
    if (this.queue.length > QUEUE_LIMIT) this.queue = this.queue.slice(-QUEUE_KEEP);
    if (this.timer === null) {
      this.timer = this.deps.setTimer(() => {
        this.timer = null;
        void this.flush();
      }, FLUSH_DELAY_MS);
    }
    if (this.queue.length >= BATCH_SIZE) await this.flush();
  }

  async flush(): Promise<void> {
    if (this.queue.length === 0) return;
    if (this.consent() !== 'granted') {
      this.queue = [];
      return;
    }
    const batch = this.queue.splice(0, BATCH_SIZE);
    try {
      await this.deps.sendBatch(batch);
    } catch {
      /* the batch is gone either way */
    }
  }

  async erase(): Promise<void> {
    let id: string | null = null;
    try {
      id = await this.installId();
    } catch {
      id = null;
    }
    if (id) {
      try {
        await this.deps.erase(id);
      } catch {
        /* nothing to tell the user */
      }
    }
    this.queue = [];
    this.set(INSTALL_SENT_KEY, null);
    this.set(LAST_LAUNCH_KEY, null);
  }

  private dropQueue(): void {
    this.queue = [];
  }
}

/** The system and processor as the user-agent and platform texts tell them. */
export function detectOsArch(nav?: { userAgent?: string; platform?: string } | null): { os: string; arch: string } {
  if (!nav) return { os: 'unknown', arch: 'unknown' };
  const ua = nav.userAgent ?? '';
  const platform = nav.platform ?? '';
  let os = 'unknown';
  if (/mac|iphone|ipad|ipod/i.test(ua) || platform.includes('Mac')) os = 'darwin';
  else if (ua.includes('Windows') || platform.includes('Win')) os = 'windows';
  else if (ua.includes('Linux') || ua.includes('X11')) os = 'linux';
  let arch = 'unknown';
  if (ua.includes('arm64') || ua.includes('aarch64')) arch = 'aarch64';
  else if (['x86_64', 'x64', 'Win64', 'amd64'].some((s) => ua.includes(s)) || platform.includes('Win32'))
    arch = 'x86_64';
  return { os, arch };
}
