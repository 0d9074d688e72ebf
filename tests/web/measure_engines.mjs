// Measures a run in each engine on a private desktop, as engines.test.mjs
// drives it: frames drawn a second and the browser's CPU (its whole process
// tree, as a share of one core), with the frame shown through WebGL and
// through the 2D canvas (and as the page chooses), side by side in one run; and the times from the
// click to the first frame and to the first sound at the sink.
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
    return {
      engine: engine.name, present, shownBy: await browser.script('return document.getElementById("screen").dataset.present;'),
      state: last.state,
      framesPerSecond: +((last.shown - first.shown) / elapsed).toFixed(1),
      cpuShareOfACore: +cpu.toFixed(2),
      clickToFirstFrameMs: Math.round(first.firstShownMs - first.gestureMs),
      clickToFirstSoundMs: sink.firstLoudMs === null ? null : Math.round(sink.firstLoudMs - clickedMs),
    };
  } finally {
    await sink.stop();
    await browser.close();
    await desktop.stop();
  }
}

const server = await startStaticServer(root, 0);
try {
  const address = `http://127.0.0.1:${server.address().port}/`;
  for (const engine of Engines) {
    for (const present of ['auto', 'webgl', '2d']) {
      console.log(JSON.stringify(await measure(engine, address, present)));
    }
  }
} finally {
  server.close();
}
