// What the web tests share: the built site, the native build's programs and
// data set, native frames from pliv-capture, and the wasm module loaded in
// node as the page loads it.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readPng } from './png.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const sourceRoot = path.resolve(here, '../..');
export const site = path.resolve(process.env.PLIV_WEB_SITE ?? path.join(sourceRoot, 'build-web/site'));
export const nativeBuild = path.resolve(process.env.PLIV_NATIVE_BUILD ?? path.join(sourceRoot, 'build'));
export const nativeData = path.join(nativeBuild, 'data');
export const FrameWidth = 640;
export const FrameHeight = 480;

export function makeTempFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `pliv-${name}-`));
}

export function parseTimeOfDay(text) {
  const [hours, minutes, seconds] = text.split(':').map(Number);
  return Math.round(((hours * 60 + minutes) * 60 + seconds) * 1000);
}

// Frames of a span from the native pliv-capture, as RGB bytes, in order.
export function captureNativeFrames(span, data = nativeData) {
  const folder = makeTempFolder('capture');
  try {
    execFileSync(path.join(nativeBuild, 'tools/pliv-capture'), [
      '--data', data, '--no-sound', '--start', String(span.start), '--frames', String(span.frames),
      '--fps', String(span.fps), '--time-of-day', span.timeOfDay, '--output', folder,
    ], { stdio: 'pipe' });
    return fs.readdirSync(folder).sort().map((name) => readPng(fs.readFileSync(path.join(folder, name))));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
}

// Every file of a data set folder, by the names the module reads them by.
export function readDataSet(folder, names) {
  const files = new Map();
  for (const name of names) {
    const file = path.join(folder, name);
    if (fs.existsSync(file)) files.set(name, fs.readFileSync(file));
  }
  return files;
}

// The site's module in node, as pliv.js makes it: compiled once, with
// libjpeg-turbo's module beside it.
export async function loadSiteModule() {
  // The module's glue, built for the web and node alike, looks for these.
  globalThis.__dirname = site;
  globalThis.require = createRequire(path.join(site, 'pliv.mjs'));
  const { default: createPliv } = await import(path.join(site, 'pliv.mjs'));
  const glue = await import(path.join(site, 'pliv_module.js'));
  const compiled = await WebAssembly.compile(fs.readFileSync(path.join(site, 'pliv.wasm')));
  const jpegCompiled = await WebAssembly.compile(fs.readFileSync(path.join(site, 'jpeg-turbo.wasm')));
  const instantiate = (files) => glue.instantiatePliv({ createPliv, compiled, jpegCompiled, web: {}, files });
  const names = glue.listDataFiles(await instantiate());
  return { ...glue, instantiate, names };
}
