// Runs the browser's demo for scripts/measure-sync.sh: the site served from
// 127.0.0.1, Debian's Chromium shown on the X server that DISPLAY names, in
// kiosk mode over the 640x480 screen so that the canvas is shown one to one,
// its sound to the server that PULSE_SERVER names, started by a click as a
// viewer starts it. It runs until it is stopped.
//   node tools/measure_sync/run_in_chromium.mjs SITE
import { startStaticServer } from '../../scripts/static-server.mjs';
import { launchChromium } from '../../tests/web/chromium.mjs';

const ScreenWidth = 640;
const ScreenHeight = 480;

const [root] = process.argv.slice(2);
const server = await startStaticServer(root, 0);
const browser = await launchChromium({
  headless: false,
  sound: true,
  extraArguments: ['--kiosk', '--window-position=0,0',
                   `--window-size=${ScreenWidth},${ScreenHeight}`],
});
const [page] = await browser.pages();
await page.goto(`http://127.0.0.1:${server.address().port}/`);
await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'ready',
                           { timeout: 60000 });
await page.mouse.click(ScreenWidth / 2, ScreenHeight / 2);
await page.waitForFunction(() => document.getElementById('screen').dataset.state === 'playing',
                           { timeout: 10000 });
console.log('playing');
const stop = async () => {
  await browser.close();
  server.close();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
