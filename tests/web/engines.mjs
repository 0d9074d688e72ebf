// The three engines the page is made for, each on a private desktop
// (desktop.mjs) as a person would have it: Debian's Chromium and Firefox ESR
// through puppeteer-core (CDP and WebDriver BiDi) and WebKitGTK's
// MiniBrowser through WebKitWebDriver. Each driver opens a URL, runs a
// script in the page and says which process tree is the browser's; clicks
// and keys go in as real X input (sendX), which Firefox requires for full
// screen.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

import { ChromiumPath, closeChromium, launchChromium } from './chromium.mjs';
import { sendX } from './desktop.mjs';
import { launchWebKit } from './webkit.mjs';

export const FirefoxPath = process.env.PLIV_FIREFOX ?? '/usr/bin/firefox-esr';
export const WindowWidth = 1024;
export const WindowHeight = 768;
// Longer than a script is waited for (a script left unanswered is sent again).
const ProtocolTimeoutMs = 60000;

// Prefs that spare a test Firefox's full-screen warning and transitions.
const FirefoxPrefs = {
  'media.autoplay.default': 0,
  'full-screen-api.warning.timeout': 0,
  'full-screen-api.transition-duration.enter': '0 0',
  'full-screen-api.transition-duration.leave': '0 0',
  'browser.tabs.warnOnClose': false,
};

// Firefox now and then never answers a script it was given over BiDi; the
// same script sent again is answered.
const ScriptAttempts = 3;
const ScriptTimeoutMs = 10000;

function puppeteerDriver(browser, page, pid, close) {
  return {
    pid,
    goto: (url) => page.goto(url),
    // `body` is an async function's body, with `args` in scope.
    async script(body, ...args) {
      const source = `(async (args) => { ${body} })(${JSON.stringify(args)})`;
      for (let attempt = 1; ; attempt += 1) {
        let timer;
        const unanswered = new Promise((resolve) => { timer = setTimeout(resolve, ScriptTimeoutMs); });
        const answer = page.evaluate(source).then((value) => ({ value }));
        const outcome = await Promise.race([answer, unanswered]).finally(() => clearTimeout(timer));
        if (outcome) return outcome.value;
        answer.catch(() => {});
        if (attempt === ScriptAttempts) throw new Error(`no answer to a script in ${ScriptAttempts} tries`);
      }
    },
    close,
  };
}

async function openChromium(desktop) {
  const browser = await launchChromium({
    headless: false, sound: true, env: { ...process.env, ...desktop.env },
    extraArguments: [`--window-size=${WindowWidth},${WindowHeight}`, '--window-position=0,0'],
  });
  const [page] = await browser.pages();
  return puppeteerDriver(browser, page, browser.process().pid, () => closeChromium(browser));
}

async function openFirefox(desktop) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'pliv-firefox-'));
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath: FirefoxPath, headless: false, defaultViewport: null,
    protocolTimeout: ProtocolTimeoutMs,
    userDataDir: profile, env: { ...process.env, ...desktop.env },
    extraPrefsFirefox: FirefoxPrefs, args: [`--width=${WindowWidth}`, `--height=${WindowHeight}`],
  });
  const [page] = await browser.pages();
  return puppeteerDriver(browser, page, browser.process().pid, async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  });
}

async function openWebKit(desktop) {
  const session = await launchWebKit(desktop);
  return { pid: session.pid, goto: session.goto, script: session.script, close: session.close };
}

export const Engines = [
  { name: 'Chromium', open: openChromium, executable: ChromiumPath },
  { name: 'Firefox', open: openFirefox, executable: FirefoxPath },
  { name: 'WebKitGTK', open: openWebKit, executable: 'WebKitWebDriver' },
];

// The browser's window, active and filling the screen.
export function fillScreen(desktop) {
  sendX(desktop, 'getactivewindow', 'windowmove', '0', '0', 'windowsize', String(WindowWidth),
        String(WindowHeight));
}
