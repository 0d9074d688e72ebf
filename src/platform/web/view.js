// What the page shows: the canvas, which covers the window pixel for pixel,
// the frame's place on it, and over it the start screen's name, the loading
// bar and one line of text. The canvas's data-state says where the page is:
// loading, ready, playing, ended or error.
export const FrameWidth = 640;
export const FrameHeight = 480;
export const PageTitle = 'Pliv';

export const canvas = document.getElementById('screen');
const overlay = document.getElementById('overlay');
const name = document.getElementById('name');
const bar = document.getElementById('bar');
const progress = document.getElementById('progress');
const message = document.getElementById('message');

// Where a finger is the pointer, the lines speak of taps; elsewhere of the
// mouse and the keyboard.
const isTouchScreen = window.matchMedia('(pointer: coarse)').matches;
export const StartText = isTouchScreen ? 'Tap to start'
                                       : 'Click or press a key to start. Esc ends the demo.';
export const EndedText = isTouchScreen ? 'The demo has ended. Tap to start it again.'
                                       : 'The demo has ended. Click or press a key to start it again.';

// The states in which the page says what it is.
const NamedStates = ['loading', 'ready', 'ended'];

export function setState(state, text = '') {
  canvas.dataset.state = state;
  message.textContent = text;
  overlay.hidden = text === '';
  name.hidden = !NamedStates.includes(state);
  bar.hidden = state !== 'loading';
}

export function readState() {
  return canvas.dataset.state;
}

export function readMessage() {
  return message.textContent;
}

// The share of the loading done, from 0 to 1.
export function showProgress(share) {
  progress.style.width = `${100 * share}%`;
}

// A whole factor that fills all but this sliver of the fit is taken for its
// exact pixels.
const NearlyWholeShare = 0.98;

// The frame's place on a canvas of `width` by `height` device pixels: as
// large as it allows, centred on whole pixels, scaled by a whole factor
// (`whole`, every frame pixel a square of device pixels) or by the fit.
export function placeFrame(width, height) {
  const fit = Math.min(width / FrameWidth, height / FrameHeight);
  const whole = Math.floor(fit);
  const isWhole = whole >= 1 && whole >= fit * NearlyWholeShare;
  const factor = isWhole ? whole : fit;
  const frameWidth = Math.min(width, Math.round(FrameWidth * factor));
  const frameHeight = Math.min(height, Math.round(FrameHeight * factor));
  return { canvasWidth: width, canvasHeight: height, whole: isWhole,
           x: Math.floor((width - frameWidth) / 2), y: Math.floor((height - frameHeight) / 2),
           width: frameWidth, height: frameHeight };
}

let placement = placeFrame(FrameWidth, FrameHeight);
const layoutListeners = [];

export function readPlacement() {
  return placement;
}

// `listener()` runs after every change of the canvas's size, once the
// canvas has its new backing size (which clears it).
export function onLayout(listener) {
  layoutListeners.push(listener);
}

function applySize(width, height) {
  if (width < 1 || height < 1) return;
  if (width === placement.canvasWidth && height === placement.canvasHeight) return;
  placement = placeFrame(width, height);
  canvas.width = width;
  canvas.height = height;
  for (const listener of layoutListeners) listener();
}

// The canvas's size in device pixels: exact where the browser reports it
// (device-pixel-content-box), else the CSS size times the pixel ratio. A
// report that differs from that by more than rounding is ignored: Chromium's
// device emulation reports the size unscaled.
function measureEntry(entry) {
  const ratio = window.devicePixelRatio || 1;
  const width = entry.contentRect.width * ratio;
  const height = entry.contentRect.height * ratio;
  const exact = entry.devicePixelContentBoxSize?.[0];
  if (exact && Math.abs(exact.inlineSize - width) < 1 && Math.abs(exact.blockSize - height) < 1) {
    return [exact.inlineSize, exact.blockSize];
  }
  return [Math.round(width), Math.round(height)];
}

function measureNow() {
  const ratio = window.devicePixelRatio || 1;
  const box = canvas.getBoundingClientRect();
  applySize(Math.round(box.width * ratio), Math.round(box.height * ratio));
}

export function startLayout() {
  measureNow();
  const observer = new ResizeObserver((entries) => applySize(...measureEntry(entries[entries.length - 1])));
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch {
    observer.observe(canvas);
    window.addEventListener('resize', measureNow);
  }
}
