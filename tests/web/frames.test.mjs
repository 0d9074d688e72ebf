// The WebAssembly module's frames equal native pliv-capture's, byte for byte,
// at the portable level and with SSE2 as SIMD128, over spans that cross a
// background change, midnight, the soundtrack's loop point and the wrap of
// the 32-bit clock, on the generated data set and on one of pictures encoded
// otherwise (other chroma subsamplings, greyscale, cut short).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { rgbOfFrame } from './png.mjs';
import {
  captureNativeFrames, FrameHeight, FrameWidth, loadSiteModule, makeTempFolder, nativeData,
  parseTimeOfDay, readDataSet,
} from './site.mjs';

const Spans = [
  { name: 'background change', start: 1700, frames: 24, fps: 60, timeOfDay: '08:00:00.000' },
  { name: 'midnight', start: 20000, frames: 40, fps: 30, timeOfDay: '23:59:59.500' },
  { name: 'loop point', start: 50300, frames: 12, fps: 60, timeOfDay: '12:00:00.000' },
  { name: '32-bit wrap', start: 4294967000, frames: 40, fps: 60, timeOfDay: '01:02:03.004' },
];

const site = await loadSiteModule();

// Composes a span's frames in the module at `level`, as pliv-capture times them.
function composeSpan(module, span, level) {
  const frames = [];
  for (let i = 0; i < span.frames; i += 1) {
    const elapsed = Math.floor(i * 1000 / span.fps);
    const frameTime = (span.start + elapsed) % 2 ** 32;
    const timeOfDay = (parseTimeOfDay(span.timeOfDay) + elapsed) % 86400000;
    const pointer = module._pliv_compose(frameTime, timeOfDay, level);
    frames.push(rgbOfFrame(new Uint32Array(module.HEAPU8.buffer, pointer, FrameWidth * FrameHeight)));
  }
  return frames;
}

async function compareSpans(data, spans) {
  const module = await site.instantiate(readDataSet(data, site.names));
  assert.deepEqual(site.callPliv(module, 'load_for_frames'), { value: undefined });
  const levels = [0, module._pliv_widest_vector_level()];
  assert.equal(levels[1], 1, 'the module is built with SIMD128');
  for (const span of spans) {
    const native = captureNativeFrames(span, data);
    assert.equal(native.length, span.frames);
    for (const level of levels) {
      const web = composeSpan(module, span, level);
      for (let i = 0; i < span.frames; i += 1) {
        assert.ok(web[i].equals(native[i].rgb), `${span.name}, frame ${i}, level ${level}`);
      }
    }
  }
}

test('frames equal native ones over spans of the generated data set', async () => {
  await compareSpans(nativeData, Spans);
});

// Each picture re-encoded by ffmpeg in one of several forms, in turn.
test('frames equal native ones on a data set encoded otherwise', async () => {
  const folder = makeTempFolder('data');
  try {
    fs.cpSync(nativeData, folder, { recursive: true });
    const forms = [
      ['-pix_fmt', 'yuvj420p'], ['-pix_fmt', 'yuvj422p'], ['-pix_fmt', 'yuvj440p'],
      ['-pix_fmt', 'yuvj444p'], ['-pix_fmt', 'gray'],
    ];
    site.names.filter((name) => name.endsWith('.jpg')).forEach((name, i) => {
      const file = path.join(folder, name);
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', file, ...forms[i % forms.length],
                              '-q:v', String(2 + i % 5), `${file}.jpg`]);
      fs.renameSync(`${file}.jpg`, file);
    });
    // Cut short: libjpeg warns and decodes the rest as grey, on both sides.
    for (const name of ['images/f2.jpg', 'images/4a.jpg']) {
      const file = path.join(folder, name);
      fs.truncateSync(file, Math.floor(fs.statSync(file).size * 0.6));
    }
    await compareSpans(folder, [Spans[0]]);
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

// The module names the file and the reason, as the native demo does.
test('a missing or damaged picture stops the loading with one line naming it', async () => {
  const files = readDataSet(nativeData, site.names);
  const missing = new Map(files);
  missing.delete('images/3.jpg');
  const notJpeg = new Map(files);
  notJpeg.set('images/f2.jpg', Buffer.from('GIF89a'));
  const truncated = new Map(files);
  truncated.set('images/5a.jpg', files.get('images/5a.jpg').subarray(0, 200));
  const cases = [
    [missing, 'can\'t open "images/3.jpg" for reading: No such file or directory'],
    [notJpeg, 'pliv: "images/f2.jpg": Not a JPEG file: starts with 0x47 0x49'],
    [truncated, 'pliv: "images/5a.jpg": damaged or incomplete JPEG data'],
  ];
  for (const [data, line] of cases) {
    const module = await site.instantiate(data);
    assert.deepEqual(site.callPliv(module, 'check_data'), { exit: 1, message: line });
  }
});
