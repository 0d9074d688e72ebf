// The page on every screen and as an app, in Debian's Chromium, headless: at
// a whole factor the screen shows the native frame scaled, device pixel for
// device pixel, and on a phone it fills the shorter side in both
// orientations with the line for touch; pliv.html opened as a file plays;
// the site, served under a sub-path, is installable, plays offline after a
// first visit, and a new build's files replace the old ones on the next
// visit.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { startStaticServer } from '../../scripts/static-server.mjs';
import { closeChromium, launchChromium } from './chromium.mjs';
import { readPng } from './png.mjs';
import { captureNativeFrames, FrameHeight, FrameWidth, makeTempFolder, site, sourceRoot } from './site.mjs';

const Still = { at: 1700, timeOfDay: '08:00:00.000' };
const SettleMs = 30000;
// How far short of the screen's shorter side the frame may end.
const FillSlackPixels = 3;
const Phone = { deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const SubPath = 'demo/pliv/';

let root;
let server;
let browser;
let address;

before(async () => {
  root = makeTempFolder('app');
  fs.cpSync(site, path.join(root, SubPath), { recursive: true });
  server = await startStaticServer(root, 0);
  address = `http://127.0.0.1:${server.address().port}/${SubPath}`;
  browser = await launchChromium();
});

after(async () => {
  if (browser) await closeChromium(browser);
  server?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

async function settle(page, states) {
  await page.waitForFunction((wanted) => wanted.includes(document.getElementById('screen').dataset.state),
                             { timeout: SettleMs }, states);
  return page.$eval('#message', (line) => line.textContent);
}

async function clickToPlay(page) {
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'playing',
                             { timeout: 10000 });
}

// The rows and columns of a screenshot that hold anything but black.
function litExtent(shot) {
  const rows = new Set();
  const columns = new Set();
  for (let y = 0; y < shot.height; y += 1) {
    for (let x = 0; x < shot.width; x += 1) {
      const at = (y * shot.width + x) * 3;
      if (shot.rgb[at] || shot.rgb[at + 1] || shot.rgb[at + 2]) {
        rows.add(y);
        columns.add(x);
      }
    }
  }
  return { width: Math.max(...columns) - Math.min(...columns) + 1,
           height: Math.max(...rows) - Math.min(...rows) + 1 };
}

test('a whole factor shows the native frame scaled exactly, at a pixel ratio of 3 too', async () => {
  const [native] = captureNativeFrames({ start: Still.at, frames: 1, fps: 60, timeOfDay: Still.timeOfDay });
  // 1281 by 990 device pixels: factor 2, one column and 30 rows of bars;
  // 1300 by 980: factor 2 fills all but 2 % of the fit, and is taken.
  const cases = [{ width: 427, height: 330, deviceScaleFactor: 3, factor: 2 },
                 { width: 650, height: 490, deviceScaleFactor: 2, factor: 2 }];
  for (const viewport of cases) {
    for (const present of ['2d', 'webgl']) {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.goto(`${address}?at=${Still.at}&tod=${Still.timeOfDay}&present=${present}`);
      assert.equal(await settle(page, ['ready', 'error']), '');
      const shot = readPng(await page.screenshot());
      const { factor } = viewport;
      const left = Math.floor((shot.width - FrameWidth * factor) / 2);
      const top = Math.floor((shot.height - FrameHeight * factor) / 2);
      const scaled = Buffer.alloc(shot.rgb.length);
      for (let y = 0; y < FrameHeight * factor; y += 1) {
        for (let x = 0; x < FrameWidth * factor; x += 1) {
          const from = (Math.floor(y / factor) * FrameWidth + Math.floor(x / factor)) * 3;
          native.rgb.copy(scaled, ((top + y) * shot.width + left + x) * 3, from, from + 3);
        }
      }
      assert.ok(shot.rgb.equals(scaled), `${JSON.stringify(viewport)} through ${present}`);
      await page.close();
    }
  }
});

test('on a phone the frame fills the shorter side in both orientations, and the line speaks of taps', async () => {
  for (const [width, height] of [[390, 844], [844, 390]]) {
    const page = await browser.newPage();
    await page.setViewport({ width, height, ...Phone });
    await page.goto(address);
    assert.equal(await settle(page, ['ready', 'error']), 'Tap to start');
    const shot = readPng(await page.screenshot());
    const lit = litExtent(shot);
    const side = Math.min(shot.width, shot.height);
    const frameSide = shot.width < shot.height ? lit.width : lit.height;
    assert.ok(frameSide >= side - FillSlackPixels, `${frameSide} of ${side} device pixels at ${width}x${height}`);
    assert.ok(Math.abs(lit.width * FrameHeight - lit.height * FrameWidth) <= FrameWidth,
              `${lit.width}x${lit.height} is the frame's shape`);
    await page.close();
  }
});

test('pliv.html opened as a file shows its start screen and plays', async () => {
  const page = await browser.newPage();
  await page.goto(pathToFileURL(path.join(sourceRoot, 'build-web/pliv.html')).href);
  assert.match(await settle(page, ['ready', 'error']), /^Click or press a key to start/);
  await clickToPlay(page);
  await page.close();
});

// The cache's keys, the worker's list of files with their hashes.
const readCache = (page) => page.evaluate(async () => {
  const names = await caches.keys();
  const cache = await caches.open(names.find((name) => name.startsWith('pliv ')));
  return (await cache.keys()).map((request) => request.url);
});

function listFiles(folder) {
  const worker = fs.readFileSync(path.join(folder, 'service_worker.js'), 'utf8');
  return JSON.parse(/const SiteFiles = (\[[\s\S]*?\]);/.exec(worker)[1].replace(/,\n\]$/, ']'));
}

test('the site is an installable app that plays offline after a first visit, and a new build replaces it', async () => {
  const page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await page.goto(address);
  await settle(page, ['ready']);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, []);
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => true));
  const expectKept = (keys, folder) => assert.deepEqual(keys.sort(), listFiles(folder).map(
    ([name, hash]) => new URL(`${name}?sha256=${hash}`, address).href).sort());
  expectKept(await readCache(page), path.join(root, SubPath));

  await page.setOfflineMode(true);
  await page.reload();
  assert.match(await settle(page, ['ready', 'error']), /^Click or press a key to start/);
  await clickToPlay(page);
  await page.setOfflineMode(false);

  // A new build: one file changed, and the worker's list written again.
  const folder = path.join(root, SubPath);
  const page2 = path.join(folder, 'index.html');
  fs.writeFileSync(page2, fs.readFileSync(page2, 'utf8').replace('<title>Pliv</title>',
                                                                  '<title>Pliv</title><meta name="build" content="new">'));
  execFileSync(process.execPath, [path.join(sourceRoot, 'scripts/list-web-files.mjs'),
                                  path.join(sourceRoot, 'src/platform/web/service_worker.js'), folder]);
  await page.goto(address);
  await settle(page, ['ready']);
  await page.waitForFunction(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    return !registration.installing && !registration.waiting && registration.active?.state === 'activated' &&
      (await fetch('index.html').then((response) => response.text())).includes('content="new"');
  }, { timeout: SettleMs, polling: 500 });
  expectKept(await readCache(page), folder);
  await page.setOfflineMode(true);
  await page.reload();
  await settle(page, ['ready']);
  assert.equal(await page.$eval('meta[name="build"]', (meta) => meta.content), 'new');
  await page.setOfflineMode(false);
  await page.close();
});
