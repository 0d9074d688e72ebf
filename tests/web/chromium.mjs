// Debian's Chromium driven by puppeteer-core, with no browser downloaded:
// headless, a profile of its own, and none of the connections to outside
// hosts that this closed network refuses.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const Profiles = new WeakMap();

export const ChromiumPath = process.env.PLIV_CHROMIUM ?? '/usr/bin/chromium';

// `extraArguments` are added to the usual ones; `sound` keeps the audio
// unmuted for a sound server to hear; `env` is the browser's environment.
export async function launchChromium({ extraArguments = [], sound = false, headless = true, env } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pliv-chromium-'));
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const browser = await puppeteer.launch({
    executablePath: ChromiumPath,
    headless,
    env,
    // Shown on a screen, the page takes the window's size, without the
    // banner that says the browser is driven.
    defaultViewport: headless ? undefined : null,
    ignoreDefaultArgs: [...(sound ? ['--mute-audio'] : []), ...(headless ? [] : ['--enable-automation'])],
    args: [
      ...(root ? ['--no-sandbox'] : []),
      `--user-data-dir=${profile}`,
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic', '--disable-gpu',
      ...extraArguments,
    ],
  });
  Profiles.set(browser, profile);
  return browser;
}

// Closes the browser, then removes its profile once it has written it out.
export async function closeChromium(browser) {
  await browser.close();
  fs.rmSync(Profiles.get(browser), { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
