// Debian's Chromium driven by puppeteer-core, with no browser downloaded:
// headless, a profile of its own, and none of the connections to outside
// hosts that this closed network refuses.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

export const ChromiumPath = process.env.PLIV_CHROMIUM ?? '/usr/bin/chromium';

// `extraArguments` are added to the usual ones; `sound` keeps the audio
// unmuted for a sound server to hear.
export async function launchChromium({ extraArguments = [], sound = false, headless = true } = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pliv-chromium-'));
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const browser = await puppeteer.launch({
    executablePath: ChromiumPath,
    headless,
    ignoreDefaultArgs: sound ? ['--mute-audio'] : [],
    args: [
      ...(root ? ['--no-sandbox'] : []),
      `--user-data-dir=${profile}`,
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--disable-quic', '--disable-gpu',
      ...extraArguments,
    ],
  });
  browser.on('disconnected', () => fs.rmSync(profile, { recursive: true, force: true }));
  return browser;
}
