// Runs the browser's demo for scripts/measure-sync.sh: the site served from
// 127.0.0.1 and shown in one engine (chromium, firefox or webkit, as
// tests/web/engines.mjs drives them) on the X server that DISPLAY names, its
// sound to the server that PULSE_SERVER names, started by a real click as a
// viewer starts it. The page then fills the screen, which shows the 640x480
// canvas one to one. It prints which of the output's clocks the page took
// for what is heard, and runs until it is stopped.
//   node tools/measure_sync/run_in_browser.mjs ENGINE SITE
import { execFileSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

import { startStaticServer } from '../../scripts/static-server.mjs';
import { Engines } from '../../tests/web/engines.mjs';

const ScreenWidth = 640;
const ScreenHeight = 480;
const ReadyTimeoutMs = 60000;
const PlayTimeoutMs = 10000;
// The page's choice of clock settles once the output has played a while.
const SourceSettleMs = 3000;
const readRun = 'return (await import("./run.js")).readRunFacts();';

const [engineName, root] = process.argv.slice(2);
const engine = Engines.find((one) => one.name.toLowerCase().startsWith(engineName ?? ''));
if (!engineName || !engine) {
  console.error(`run_in_browser: no engine "${engineName}"; chromium, firefox or webkit`);
  process.exit(2);
}

async function waitForState(browser, state, timeoutMs) {
  const begun = Date.now();
  while ((await browser.script(readRun)).state !== state) {
    if (Date.now() - begun > timeoutMs) throw new Error(`the page was not ${state} in ${timeoutMs} ms`);
    await sleep(100);
  }
}

const server = await startStaticServer(root, 0);
const browser = await engine.open({ env: {} }, { kiosk: true });
const stop = async () => {
  await browser.close();
  server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
await browser.goto(`http://127.0.0.1:${server.address().port}/`);
await waitForState(browser, 'ready', ReadyTimeoutMs);
execFileSync('xdotool', ['mousemove', String(ScreenWidth / 2), String(ScreenHeight / 2), 'click', '1']);
await waitForState(browser, 'playing', PlayTimeoutMs);
console.log('playing');
await sleep(SourceSettleMs);
const run = await browser.script(readRun);
console.log(`heard position from ${run.heardSource}; ` +
            `base latency ${run.sound?.baseLatency} s, output latency ${run.sound?.outputLatency} s`);
