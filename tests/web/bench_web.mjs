// Times ComposeFrame in Chromium on the site's benchmark page (?bench=N):
// the median of one frame at the portable level and with SIMD128, printed as
// JSON. scripts/bench-web.sh runs it beside the native benchmark.
//   node tests/web/bench_web.mjs SITE [FRAMES]
import { startStaticServer } from '../../scripts/static-server.mjs';
import { closeChromium, launchChromium } from './chromium.mjs';

const [root, frames = '600'] = process.argv.slice(2);
const server = await startStaticServer(root, 0);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/?bench=${frames}`);
  await page.waitForFunction(() => ['ready', 'error'].includes(document.getElementById('screen').dataset.state),
                             { timeout: 300000 });
  const state = await page.$eval('#screen', (canvas) => canvas.dataset.state);
  const result = await page.$eval('#message', (line) => line.textContent);
  console.log(state === 'ready' ? result : JSON.stringify(result));
} finally {
  await closeChromium(browser);
  server.close();
}
