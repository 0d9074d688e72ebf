// A private desktop for the browser tests: Xvfb with openbox (full screen
// and minimise behave as on a desktop only under a window manager), and a
// PulseAudio of its own whose null sink `sync` a recorder can hear, as
// scripts/private-servers.sh starts them. Everything stops with `stop()`.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { makeTempFolder } from './site.mjs';

const ScreenSize = '1024x768x24';
const StartTimeoutMs = 30000;

async function waitFor(check, what) {
  const begun = Date.now();
  for (;;) {
    try {
      const result = check();
      if (result) return result;
    } catch {
      // Not up yet.
    }
    if (Date.now() - begun > StartTimeoutMs) throw new Error(`${what} did not start`);
    await sleep(50);
  }
}

export async function startDesktop() {
  const folder = makeTempFolder('desktop');
  const children = [];
  const start = (command, args, env = {}) => {
    const log = fs.openSync(path.join(folder, `${path.basename(command)}.log`), 'a');
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['ignore', log, log, 'pipe'] });
    children.push(child);
    return child;
  };
  const desktop = { folder, env: {}, async stop() {
    for (const child of children.reverse()) {
      if (child.exitCode === null) child.kill('SIGTERM');
      await Promise.race([new Promise((resolve) => child.once('exit', resolve)), sleep(2000)]);
    }
    fs.rmSync(folder, { recursive: true, force: true });
  } };
  try {
    const x = start('Xvfb', ['-displayfd', '3', '-screen', '0', ScreenSize, '-nolisten', 'tcp']);
    let number = '';
    x.stdio[3].on('data', (data) => { number += data; });
    const display = `:${(await waitFor(() => /\n/.test(number) && number, 'Xvfb')).trim()}`;
    desktop.env.DISPLAY = display;
    start('openbox', ['--sm-disable'], { DISPLAY: display });
    await waitFor(() => execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'],
                                     { env: { ...process.env, DISPLAY: display } })
      .toString().includes('window id'), 'openbox');
    const pulse = path.join(folder, 'pulse');
    fs.mkdirSync(pulse);
    start('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes',
                         '-L', `module-native-protocol-unix auth-anonymous=1 socket=${pulse}/native`,
                         '-L', 'module-null-sink sink_name=sync rate=44100'],
          { HOME: pulse, XDG_RUNTIME_DIR: pulse, PULSE_RUNTIME_PATH: pulse });
    desktop.env.PULSE_SERVER = `unix:${pulse}/native`;
    await waitFor(() => execFileSync('pactl', ['list', 'short', 'sinks'],
                                     { env: { ...process.env, ...desktop.env } }).length > 0, 'PulseAudio');
    return desktop;
  } catch (error) {
    await desktop.stop();
    throw error;
  }
}

// Records the sink's monitor: `firstLoudMs` and `lastLoudMs` are when (on
// performance.now()) a sample above silence first and last came in.
export function recordSink(desktop) {
  const recorder = spawn('parec', ['-d', 'sync.monitor', '--format=s16le', '--rate=44100',
                                   '--channels=2', '--latency-msec=10'],
                         { env: { ...process.env, ...desktop.env }, stdio: ['ignore', 'pipe', 'ignore'] });
  const Loud = 64;
  const record = {
    firstLoudMs: null,
    lastLoudMs: null,
    async stop() {
      recorder.kill('SIGTERM');
      if (recorder.exitCode === null) await new Promise((resolve) => recorder.once('exit', resolve));
    },
  };
  recorder.stdout.on('data', (chunk) => {
    for (let i = 0; i + 1 < chunk.length; i += 2) {
      if (Math.abs(chunk.readInt16LE(i)) > Loud) {
        record.lastLoudMs = performance.now();
        record.firstLoudMs ??= record.lastLoudMs;
        break;
      }
    }
  });
  return record;
}

// Sends real X input (a click, keys) to the focused window.
export function sendX(desktop, ...args) {
  return execFileSync('xdotool', args, { env: { ...process.env, ...desktop.env } }).toString();
}
