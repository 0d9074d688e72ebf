// Measures a run in each engine on a private desktop, as engines.test.mjs
// drives it: frames drawn a second and the browser's CPU (its whole process
// tree, as a share of one core), with the frame shown through WebGL and
// through the 2D canvas (and as the page chooses), side by side in one run;
// the times from the click to the first frame and to the first sound at the
// sink; the longest the page's thread was busy at a stretch after the click;
// and which of the output's clocks the page took for what is heard.
// scripts/measure-web-engines.sh runs it.
//   node tests/web/measure_engines.mjs SITE [SECONDS]
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import { startStaticServer } from '../../scripts/static-server.mjs';
import { recordSink, sendX, startDesktop } from './desktop.mjs';
import { Engines, fillScreen, WindowHeight, WindowWidth } from './engines.mjs';

const [root, seconds = '10'] = process.argv.slice(2);
const WarmUpMs = 3000;
const TicksPerSecond = 100;
const readRun = 'return (await import("./run.js")).readRunFacts();';

// A probe of the page's thread, put in before the click: from then until the
// warm-up ends a message is posted to itself again as soon as it arrives, so
// that the longest wait between two (from the click on) is the longest the
// thread was busy with anything else; afterwards, only the longest wait
// between refreshes is kept, which costs nothing. Where the engine reports
// long tasks itself (over 50 ms), the longest of those after the click too.
const installProbe = `
  const probe = { clickMs: null, busyMs: 0, refreshGapMs: 0, longTaskMs: null };
  globalThis.plivThreadProbe = probe;
  addEventListener('click', (event) => { probe.clickMs ??= event.timeStamp; }, { capture: true });
  const channel = new MessageChannel();
  let last = performance.now();
  channel.port1.onmessage = () => {
    const now = performance.now();
    if (probe.clickMs !== null && now > probe.clickMs) probe.busyMs = Math.max(probe.busyMs, now - Math.max(last, probe.clickMs));
    last = now;
    if (probe.clickMs === null || now - probe.clickMs < args[0]) channel.port2.postMessage(0);
  };
  channel.port2.postMessage(0);
  let lastRefresh = null;
  const refresh = (time) => {
    if (lastRefresh !== null && probe.clickMs !== null && time - probe.clickMs > args[0]) {
      probe.refreshGapMs = Math.max(probe.refreshGapMs, time - lastRefresh);
    }
    lastRefresh = time;
    requestAnimationFrame(refresh);
  };
  requestAnimationFrame(refresh);
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    probe.longTaskMs = 0;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) {
        if (probe.clickMs !== null && entry.startTime + entry.duration > probe.clickMs) {
          probe.longTaskMs = Math.max(probe.longTaskMs, entry.duration);
        }
      }
    }).observe({ type: 'longtask' });
  }`;
const readProbe = 'return globalThis.plivThreadProbe;';

// CPU seconds of the process tree under `root`, from /proc.
function readTreeCpuSeconds(rootPid) {
  const children = new Map();
  const ticks = new Map();
  for (const name of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks.set(Number(name), Number(fields[11]) + Number(fields[12]));
      const parent = Number(fields[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
    } catch {
      // Gone meanwhile.
    }
  }
  let total = 0;
  const pending = [rootPid];
  while (pending.length > 0) {
    const pid = pending.pop();
    total += ticks.get(pid) ?? 0;
    pending.push(...(children.get(pid) ?? []));
  }
  return total / TicksPerSecond;
}

async function measure(engine, address, present) {
  const desktop = await startDesktop();
  const browser = await engine.open(desktop);
  const sink = recordSink(desktop);
  try {
    await browser.goto(`${address}?present=${present}`);
    while ((await browser.script(readRun)).state !== 'ready') await sleep(100);
    fillScreen(desktop);
    await browser.script(installProbe, WarmUpMs);
    const clickedMs = performance.now();
    sendX(desktop, 'mousemove', String(WindowWidth / 2), String(WindowHeight / 2), 'click', '1');
    await sleep(WarmUpMs);
    const first = await browser.script(readRun);
    const cpuBefore = readTreeCpuSeconds(browser.pid);
    const begun = performance.now();
    await sleep(Number(seconds) * 1000);
    const last = await browser.script(readRun);
    const elapsed = (performance.now() - begun) / 1000;
    const cpu = (readTreeCpuSeconds(browser.pid) - cpuBefore) / elapsed;
    const probe = await browser.script(readProbe);
    return {
      engine: engine.name, present, shownBy: await browser.script('return document.getElementById("screen").dataset.present;'),
      state: last.state,
      framesPerSecond: +((last.shown - first.shown) / elapsed).toFixed(1),
      cpuShareOfACore: +cpu.toFixed(2),
      clickToFirstFrameMs: Math.round(first.firstShownMs - first.gestureMs),
      clickToFirstSoundMs: sink.firstLoudMs === null ? null : Math.round(sink.firstLoudMs - clickedMs),
      longestBusyAfterClickMs: Math.round(probe.busyMs),
      longestLongTaskMs: probe.longTaskMs === null ? null : Math.round(probe.longTaskMs),
      longestRefreshGapMs: Math.round(probe.refreshGapMs),
      heardSource: last.heardSource,
    };
  } finally {
    await sink.stop();
    await browser.close();
    await desktop.stop();
  }
}

// PLIV_WEB_ENGINES=Firefox,WebKitGTK measures only those, PLIV_PRESENT=auto
// only the page's own choice of canvas.
const chosenEngines = process.env.PLIV_WEB_ENGINES?.split(',');
const chosenPresents = process.env.PLIV_PRESENT?.split(',') ?? ['auto', 'webgl', '2d'];
const server = await startStaticServer(root, 0);
try {
  const address = `http://127.0.0.1:${server.address().port}/`;
  for (const engine of Engines.filter((one) => !chosenEngines || chosenEngines.includes(one.name))) {
    for (const present of chosenPresents) {
      console.log(JSON.stringify(await measure(engine, address, present)));
    }
  }
} finally {
  server.close();
}
