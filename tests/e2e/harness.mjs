// Starts the real devserver, the provider fakes and a headless chromium for one journey.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const require = createRequire(new URL('../../ui/package.json', import.meta.url));
const { chromium } = require('playwright-core');

export const CHROMIUM = '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Runs an executable and resolves with its address once it prints "listening on …". */
export function startServer(bin, args, name) {
  return new Promise((resolve, reject) => {
    const proc = spawn(bin, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    const timer = setTimeout(() => {
      proc.kill('SIGKILL');
      reject(new Error(`${name} did not start: ${err || out}`));
    }, 15000);
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http:\/\/\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1].replace(/\/$/, ''), proc, output: () => out });
      }
    });
    proc.stderr.on('data', (d) => (err += d));
    proc.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${name} exited with ${code}: ${err || out}`));
    });
  });
}

/** Asks a server to stop and makes sure it is gone within three seconds. */
function stop(proc) {
  if (!proc || proc.exitCode !== null || proc.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => proc.kill('SIGKILL'), 3000);
    proc.once('exit', () => {
      clearTimeout(timer);
      resolve();
    });
    proc.kill('SIGTERM');
  });
}

export async function startFakes(bin) {
  const server = await startServer(bin, ['--port', '0'], 'fakes');
  const call = async (method, path, body) => {
    const res = await fetch(server.url + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!res.ok) throw new Error(`fakes ${path}: ${res.status}`);
    const text = await res.text();
    return text ? JSON.parse(text) : null;
  };
  return {
    url: server.url,
    proc: server.proc,
    respond: (script) =>
      call('POST', '/__control/respond', {
        method: 'POST',
        delayMs: 0,
        headers: {},
        ...script,
      }),
    requests: () => call('GET', '/__control/requests'),
    reset: () => call('POST', '/__control/reset'),
    /** How the fake batch services behave, e.g. `{ pollsToEnd: 1 }`. */
    batch: (script) => call('POST', '/__control/batch', script),
    /** The fake cloud service (fake_cloud.h): control it and read what it received. */
    cloud: {
      base: `${server.url}/cloud/v1/lumora`,
      state: () => call('GET', '/__control/cloud/state'),
      plan: (polls) => call('POST', '/__control/cloud/plan', { polls }),
      complete: (sessionId) => call('POST', '/__control/cloud/complete', sessionId ? { sessionId } : {}),
      lab: (reply) => call('POST', '/__control/cloud/lab', reply),
      /** Access tokens stop working; with `{ refreshTokens: true }` refresh tokens too. */
      revoke: (what = {}) => call('POST', '/__control/cloud/revoke', what),
    },
  };
}

export async function startDevserver(bin, dataDir, settings) {
  const token = 'e2e-' + Math.random().toString(36).slice(2);
  const args = ['--data-dir', dataDir, '--port', '0', '--token', token];
  if (settings) {
    const file = join(dataDir, '..', 'settings.json');
    writeFileSync(file, JSON.stringify(settings));
    args.push('--settings', file);
  }
  const server = await startServer(bin, args, 'devserver');
  const post = async (path, body) => {
    const res = await fetch(server.url + path, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        Authorization: `Bearer ${token}`,
      },
      body: JSON.stringify(body),
    });
    return res.json();
  };
  return {
    url: server.url,
    proc: server.proc,
    address: `${server.url}/?token=${token}`,
    async invoke(cmd, args = {}) {
      const reply = await post('/__bridge/invoke', { cmd, args });
      if (!reply.ok) throw new Error(`${cmd}: ${reply.error}`);
      return reply.value;
    },
    emit: (event, payload) => post('/__bridge/emit', { event, payload }),
    queueDialog: (paths) => post('/__test/dialog-queue', { paths }),
    /** Addresses the opener's double was asked to open, oldest first. */
    async opened() {
      const res = await fetch(`${server.url}/__test/opened`, { headers: { Authorization: `Bearer ${token}` } });
      return res.json();
    },
  };
}

/** Collects content-security-policy violations reported inside the page. */
const CSP_WATCH = `
  window.__csp = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__csp.push(e.violatedDirective + ' ' + e.blockedURI));
`;

// Journeys that do not ask for it start with the usage-statistics question answered.
const CONSENT_ANSWERED = `
  try { if (localStorage.getItem('telemetry.consent') === null) localStorage.setItem('telemetry.consent', 'denied'); } catch {}
`;

export async function openBrowser(profileDir) {
  const context = await chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1400, height: 900 },
  });
  await context.addInitScript(CSP_WATCH);
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(20000);
  return { context, page };
}

/** Everything one journey needs, torn down afterwards whatever happened. */
export async function withWorld(env, fn) {
  const root = mkdtempSync(join(tmpdir(), 'lumora-e2e-'));
  const dataDir = join(root, 'data');
  let fakes;
  let dev;
  let browser;
  try {
    let settings;
    if (env.fakes) {
      fakes = await startFakes(env.fakes);
      settings = {
        openaiBase: `${fakes.url}/oa/v1`,
        anthropicBase: `${fakes.url}/anthropic/v1`,
        falModelSearchUrl: `${fakes.url}/fal/v1/models?limit=100&status=active`,
        falRunBase: `${fakes.url}/fal-run/`,
      };
      if (env.feed) settings.updateFeedUrl = `${fakes.url}/updater/latest.json`;
      Object.assign(settings, env.settings);
      if (env.cloud) {
        settings.cloudApiBase = fakes.cloud.base;
        settings.signInHostAliases = ['cloud-alias.invalid'];
        settings.signInCanonicalHost = '127.0.0.1';
        settings.privacyPolicyUrl = 'https://kestrune.test/privacy';
      }
    }
    dev = await startDevserver(env.devserver, dataDir, settings);
    browser = await openBrowser(join(root, 'profile'));
    if (!env.askConsent) await browser.context.addInitScript(CONSENT_ANSWERED);
    // Test-only short intervals for the sign-in poll, the session refresh and the telemetry flush.
    if (env.timing) await browser.context.addInitScript(`window.__lumoraTestTiming = ${JSON.stringify(env.timing)};`);
    try {
      await fn({ page: browser.page, context: browser.context, dev, fakes, root });
    } catch (e) {
      const shot = join(tmpdir(), `lumora-e2e-failure-${Date.now()}.png`);
      await browser.page.screenshot({ path: shot }).catch(() => {});
      e.message += `\n  (screenshot: ${shot})`;
      throw e;
    }
    const violations = await browser.page.evaluate(() => window.__csp ?? []).catch(() => []);
    if (violations.length) throw new Error('CSP violations: ' + violations.join('; '));
  } finally {
    await browser?.context.close().catch(() => {});
    await Promise.all([stop(dev?.proc), stop(fakes?.proc)]);
    rmSync(root, { recursive: true, force: true });
  }
}
