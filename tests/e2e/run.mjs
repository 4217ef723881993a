// Runs the browser journeys one after another and prints "N passed, N failed, N skipped".
import { existsSync } from 'node:fs';
import { withWorld } from './harness.mjs';
import { journeys } from './journeys.mjs';

const env = {
  devserver: process.env.LUMORA_DEVSERVER,
  fakes: process.env.LUMORA_FAKES,
};
const only = process.argv[2];
let passed = 0;
let failed = 0;
let skipped = 0;

for (const j of journeys) {
  if (only && !j.name.includes(only)) continue;
  const missing =
    !env.devserver || !existsSync(env.devserver)
      ? 'LUMORA_DEVSERVER is not set to an existing devserver binary'
      : j.fakes && (!env.fakes || !existsSync(env.fakes))
        ? 'LUMORA_FAKES is not set to an existing fake provider executable'
        : '';
  if (missing) {
    skipped++;
    console.log(`SKIP ${j.name}: ${missing}`);
    continue;
  }
  const started = Date.now();
  try {
    await withWorld(
      {
        devserver: env.devserver,
        fakes: j.fakes ? env.fakes : undefined,
        cloud: j.cloud,
        feed: j.feed,
        askConsent: j.askConsent,
        timing: j.timing,
        settings: j.settings,
      },
      j.run,
    );
    passed++;
    console.log(`PASS ${j.name} (${Date.now() - started} ms)`);
  } catch (e) {
    failed++;
    console.log(
      `FAIL ${j.name} (${Date.now() - started} ms)\n  ${String(e?.stack ?? e)
        .split('\n')
        .slice(0, 6)
        .join('\n  ')}`,
    );
  }
}

console.log(`${passed} passed, ${failed} failed, ${skipped} skipped`);
process.exit(failed ? 1 : 0);
