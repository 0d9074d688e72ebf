// The page in Chromium, Firefox and WebKitGTK, each on a private desktop
// with a sound server of its own, driven by real X input: still frames equal
// native pliv-capture's, from the site and from pliv.html opened as a file,
// and the site opened as a file says what works; a click plays the soundtrack at the sound server
// within 2 s and draws frames; another tab taken (a minimise in WebKitGTK's
// MiniBrowser, which has no tabs) keeps the run and its sound going, and the
// frames come again on the way back; then one Esc ends the run and the title
// is the page's again.
import assert from 'node:assert/strict';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { startStaticServer } from '../../scripts/static-server.mjs';
import { recordSink, sendX, startDesktop } from './desktop.mjs';
import { Engines, fillScreen, WindowHeight, WindowWidth } from './engines.mjs';
import { captureNativeFrames, FrameHeight, FrameWidth, site, sourceRoot } from './site.mjs';

const Stills = [
  { at: 1700, timeOfDay: '08:00:00.000' },
  { at: 50390, timeOfDay: '23:59:59.990' },
];
const SoundWithinMs = 2000;
const SettleMs = 30000;
// From the click to the first frame: the data set is decoded on the click.
const PlayWithinMs = 10000;
// Frames are drawn (how many a second an engine manages is measured apart,
// on a machine at rest, by scripts/measure-web-engines.sh).
const MinimumFramesASecond = 5;

const readState = 'return document.getElementById("screen").dataset.state;';
const readMessage = 'return document.getElementById("message").textContent;';
const readRun = 'return (await import("./run.js")).readRunFacts();';
// As base64: a long array of numbers takes Firefox's WebDriver BiDi minutes.
const toBase64 = `let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(text);`;
const readFrame = `const { bytes } = (await import("./display.js")).readShownFrame();\n${toBase64}`;
const readCanvas2d = `const canvas = document.getElementById("screen");
  const bytes = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;\n${toBase64}`;

async function waitUntil(check, what, timeoutMs) {
  const begun = Date.now();
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() - begun > timeoutMs) throw new Error(`${what} within ${timeoutMs} ms`);
    await sleep(50);
  }
}

function rgbOf(rgba) {
  assert.equal(rgba.length, FrameWidth * FrameHeight * 4);
  const rgb = Buffer.alloc(FrameWidth * FrameHeight * 3);
  for (let i = 0; i < FrameWidth * FrameHeight; i += 1) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return rgb;
}

// Another tab and back, or for MiniBrowser, a minimise and back.
function leaveAndReturn(engine, desktop) {
  if (engine.name === 'WebKitGTK') {
    const window = sendX(desktop, 'getactivewindow').trim();
    return { leave: () => sendX(desktop, 'windowminimize', window),
             back: () => sendX(desktop, 'windowactivate', '--sync', window) };
  }
  return { leave: () => sendX(desktop, 'key', 'ctrl+t'), back: () => sendX(desktop, 'key', 'ctrl+w') };
}

const singleFile = pathToFileURL(path.join(sourceRoot, 'build-web/pliv.html')).href;
let server;
let address;
const natives = new Map();

before(async () => {
  server = await startStaticServer(site, 0);
  address = `http://127.0.0.1:${server.address().port}/`;
  for (const still of Stills) {
    natives.set(still.at, captureNativeFrames({ start: still.at, frames: 1, fps: 60, timeOfDay: still.timeOfDay })[0].rgb);
  }
});

after(() => server?.close());

// PLIV_WEB_ENGINES=Firefox,WebKitGTK runs only those.
const chosen = process.env.PLIV_WEB_ENGINES?.split(',');
for (const engine of Engines.filter((one) => !chosen || chosen.includes(one.name))) {
  describe(engine.name, () => {
    let desktop;
    let browser;

    before(async () => {
      desktop = await startDesktop();
      browser = await engine.open(desktop);
    });

    after(async () => {
      await browser?.close();
      await desktop?.stop();
    });

    const settle = (states) => waitUntil(async () => states.includes(await browser.script(readState)),
                                         `the page settles in ${states}`, SettleMs);

    test('still frames are the native ones', async () => {
      for (const still of Stills) {
        await browser.goto(`${address}?at=${still.at}&tod=${still.timeOfDay}`);
        await settle(['ready', 'error']);
        assert.equal(await browser.script(readState), 'ready');
        assert.ok(rgbOf(Buffer.from(await browser.script(readFrame), 'base64')).equals(natives.get(still.at)), `at ${still.at}`);
      }
    });

    test('a click plays with sound, another tab keeps it playing, and Esc ends it', async (t) => {
      await browser.goto(address);
      await settle(['ready']);
      fillScreen(desktop);
      const sink = recordSink(desktop);
      try {
        await sleep(300);
        assert.equal(sink.firstLoudMs, null, 'nothing is heard before the click');
        const clickedMs = performance.now();
        sendX(desktop, 'mousemove', String(WindowWidth / 2), String(WindowHeight / 2), 'click', '1');
        await waitUntil(() => sink.firstLoudMs !== null, 'the soundtrack is heard', SoundWithinMs);
        const run = await waitUntil(async () => {
          const facts = await browser.script(readRun);
          return facts.state === 'playing' && facts;
        }, 'the run plays', PlayWithinMs);
        assert.equal(run.soundState, 'running');
        assert.equal(run.title, 'Pliv - Esc to exit');
        await sleep(1000);
        const drawn = (await browser.script(readRun)).shown;
        assert.ok(drawn - run.shown >= MinimumFramesASecond, `${drawn - run.shown} frames drawn in a second`);
        const soundMs = Math.round(sink.firstLoudMs - clickedMs);
        t.diagnostic(`click to first sound ${soundMs} ms, to first frame ${Math.round(run.firstShownMs - run.gestureMs)} ms`);

        // The page is not asked anything while hidden: Firefox answers a
        // hidden tab's scripts late.
        await browser.script(`document.addEventListener('visibilitychange', () => {
          if (document.visibilityState === 'hidden') document.body.dataset.wasHidden = 'yes';
        });`);
        const away = leaveAndReturn(engine, desktop);
        away.leave();
        const leftMs = performance.now();
        await sleep(2000);
        away.back();
        await waitUntil(async () => (await browser.script('return document.visibilityState;')) === 'visible',
                        'the page is in view again', SoundWithinMs);
        assert.equal(await browser.script('return document.body.dataset.wasHidden;'), 'yes', 'the page was hidden');
        assert.ok(sink.lastLoudMs > leftMs + 1500, 'the sound played on while hidden');
        const back = await browser.script(readRun);
        assert.equal(back.state, 'playing', 'the run played on');
        await sleep(1000);
        const later = await browser.script(readRun);
        assert.equal(later.state, 'playing');
        assert.ok(later.shown - back.shown >= MinimumFramesASecond,
                  `${later.shown - back.shown} frames drawn in a second back`);

        sendX(desktop, 'key', 'Escape');
        await waitUntil(async () => (await browser.script(readState)) === 'ended', 'one Esc ends the run', 5000);
        assert.equal((await browser.script(readRun)).title, 'Pliv');
      } finally {
        await sink.stop();
      }
    });

    // Last: Firefox answers no more scripts after coming back from a file.
    test('pliv.html opened as a file draws the native frame and offers a run; the site opened as a file says what works', async () => {
      const still = Stills[0];
      // Its modules are one script, with nothing for a test to import: the
      // frame is shown on a 2D canvas and read from there.
      await browser.goto(`${singleFile}?at=${still.at}&tod=${still.timeOfDay}&present=2d`);
      await settle(['ready', 'error']);
      assert.equal(await browser.script(readState), 'ready', await browser.script(readMessage));
      assert.ok(rgbOf(Buffer.from(await browser.script(readCanvas2d), 'base64')).equals(natives.get(still.at)));
      await browser.goto(`${singleFile}`);
      await settle(['ready']);
      // Firefox loads the site's parts from files; the others refuse them.
      await browser.goto(pathToFileURL(path.join(site, 'index.html')).href);
      const line = await waitUntil(async () => {
        const text = await browser.script(readMessage);
        return (/open pliv\.html/.test(text) || await browser.script(readState) === 'ready') && text;
      }, 'the site says what works', SettleMs);
      if (engine.name !== 'Firefox') assert.match(line, /python3 -m http\.server -d .*site 8000/);
    });
  });
}
