// The site in Debian's Chromium, headless, served from 127.0.0.1 by a static
// server of the test's own: still frames whose canvas pixels equal native
// pliv-capture's, a missing picture named on the page, and a run that a
// click starts (playing, sound running, frames moving) and Esc ends.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startStaticServer } from '../../scripts/static-server.mjs';
import { closeChromium, launchChromium } from './chromium.mjs';
import { captureNativeFrames, FrameHeight, FrameWidth, makeTempFolder, site } from './site.mjs';

const Stills = [
  { at: 1700, timeOfDay: '08:00:00.000' },
  { at: 50390, timeOfDay: '23:59:59.990' },
  { at: 4294967290, timeOfDay: '01:02:03.004' },
];
const SettledStates = ['ready', 'playing', 'ended', 'error'];

let root;
let server;
let browser;
let address;

before(async () => {
  // The site, beside a copy of its data set that lacks one picture.
  root = makeTempFolder('site');
  fs.cpSync(site, root, { recursive: true });
  fs.cpSync(path.join(site, 'data'), path.join(root, 'missing'), { recursive: true });
  fs.rmSync(path.join(root, 'missing/images/3.jpg'));
  server = await startStaticServer(root, 0);
  address = `http://127.0.0.1:${server.address().port}/`;
  browser = await launchChromium();
});

after(async () => {
  if (browser) await closeChromium(browser);
  server?.close();
  fs.rmSync(root, { recursive: true, force: true });
});

async function openPage(query, state = SettledStates) {
  const page = await browser.newPage();
  await page.goto(`${address}${query}`);
  await page.waitForFunction((states) => states.includes(document.getElementById('screen').dataset.state),
                             { timeout: 30000 }, state);
  return page;
}

// The frame shown on the canvas, read back from it, as red, green and blue,
// with every alpha 255.
async function readCanvas(page) {
  const rgba = Buffer.from(await page.evaluate(() => import('./display.js')
    .then((display) => Array.from(display.readShownFrame().bytes))));
  assert.equal(rgba.length, FrameWidth * FrameHeight * 4);
  const rgb = Buffer.alloc(FrameWidth * FrameHeight * 3);
  for (let i = 0; i < FrameWidth * FrameHeight; i += 1) {
    assert.equal(rgba[i * 4 + 3], 255, `alpha of pixel ${i}`);
    rgba.copy(rgb, i * 3, i * 4, i * 4 + 3);
  }
  return rgb;
}

const state = (page) => page.$eval('#screen', (canvas) => canvas.dataset.state);
const message = (page) => page.$eval('#message', (line) => line.textContent);

test('a still frame\'s canvas holds the native frame', async () => {
  for (const still of Stills) {
    const [native] = captureNativeFrames({ start: still.at, frames: 1, fps: 60, timeOfDay: still.timeOfDay });
    const page = await openPage(`?at=${still.at}&tod=${still.timeOfDay}`);
    assert.equal(await state(page), 'ready', await message(page));
    assert.ok((await readCanvas(page)).equals(native.rgb), `at ${still.at}`);
    await page.close();
  }
});

test('a missing picture is named on the page and nothing starts', async () => {
  const page = await openPage('?data=missing/');
  assert.equal(await state(page), 'error');
  assert.equal(await message(page), 'can\'t open "images/3.jpg" for reading: No such file or directory');
  await page.close();
});

test('a click starts the sound and the frames, and Esc ends the run', async () => {
  const page = await openPage('', ['ready']);
  await page.mouse.click(10, 10);
  await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'playing',
                             { timeout: 10000 });
  const runFacts = () => page.evaluate(() => import('./run.js').then((run) => run.readRunFacts()));
  const facts = await runFacts();
  assert.equal(facts.soundState, 'running');
  assert.equal(facts.title, 'Pliv - Esc to exit');
  const shown = async () => (await runFacts()).shown;
  const first = await readCanvas(page);
  const shownBefore = await shown();
  await new Promise((resolve) => setTimeout(resolve, 500));
  assert.ok(await shown() > shownBefore, 'frames go on being shown');
  assert.ok(!(await readCanvas(page)).equals(first), 'the picture moves');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'ended',
                             { timeout: 5000 });
  assert.match(await message(page), /ended/);
  assert.equal(await page.title(), 'Pliv');
  await page.close();
});
