// The display: the module's display services (web_display.cpp) on the
// page's canvas, the window's events for it, and the timing of the refreshes
// that tells the module how late a drawn frame is seen.
import { canvas } from './view.js';

// A frame drawn in a refresh's callback reaches the screen this many
// refreshes later (measured in Chromium on an X server: picture against
// sound), so the sound position it is drawn for is the one heard then. A
// canvas drawn apart from the page's other painting (`desynchronized`), where
// the browser grants it, reaches the screen sooner, and steadily: drawn the
// usual way, frames are now and then a refresh later for seconds on end.
const DisplayDelayRefreshes = 1.5;
const DesynchronizedDisplayDelayRefreshes = 0.875;
// The refresh interval until enough callbacks have been timed.
const RefreshMs = 1000 / 60;
const RefreshIntervalsKept = 31;
const RefreshIntervalsTrusted = 8;

// The canvas's one context, kept across runs.
let context2d = null;

function openCanvas(width, height) {
  canvas.width = width;
  canvas.height = height;
  context2d ??= canvas.getContext('2d', { desynchronized: true });
  return context2d !== null;
}

function isDesynchronized() {
  return context2d?.getContextAttributes?.().desynchronized === true;
}

// The frame last shown, as RGBA bytes, read back from the canvas.
export function readShownFrame() {
  if (!context2d) return null;
  return context2d.getImageData(0, 0, canvas.width, canvas.height).data;
}

// The interval between refreshes, from the intervals between callbacks: the
// shortest of the latest ones, as callbacks come whole refreshes apart and a
// busy page misses some, which does not make the screen show its frames
// later.
export function makeRefreshTiming() {
  const intervals = [];
  let last = null;
  let refreshMs = RefreshMs;
  let delayRefreshes = DisplayDelayRefreshes;
  return {
    noteRefresh(time) {
      if (last !== null) {
        intervals.push(time - last);
        if (intervals.length > RefreshIntervalsKept) intervals.shift();
        if (intervals.length >= RefreshIntervalsTrusted) refreshMs = Math.min(...intervals);
      }
      last = time;
    },
    noteCanvas() {
      delayRefreshes = isDesynchronized() ? DesynchronizedDisplayDelayRefreshes
                                          : DisplayDelayRefreshes;
    },
    readDisplayDelayMs() {
      return delayRefreshes * refreshMs;
    },
  };
}

// The module's display services for `run`, whose window events wait in
// `run.events` by name until the module takes them.
export function makeDisplay(run) {
  let size = null;
  return {
    open(title, width, height) {
      document.title = title;
      if (!openCanvas(width, height)) return false;
      run.timing?.noteCanvas();
      size = { width, height };
      if (document.visibilityState === 'visible') run.events.push('BecameActive');
      if (canvas.matches(':hover')) run.events.push('PointerEntered');
      return true;
    },
    takeEvent() {
      return run.events.length > 0 ? run.module.boundary.displayEvents[run.events.shift()] : -1;
    },
    hidePointer() {
      canvas.style.cursor = 'none';
    },
    show(pixels) {
      const bytes = new Uint8ClampedArray(run.module.HEAPU8.buffer, pixels,
                                         size.width * size.height * 4);
      context2d.putImageData(new ImageData(bytes, size.width, size.height), 0, 0);
      run.shown += 1;
      run.firstShownMs ??= performance.now();
    },
    close() {
      canvas.style.cursor = '';
    },
  };
}
