// What the page shows around the frame: the canvas laid out in the window,
// the loading bar, and one line of text. The canvas's data-state says where
// the page is: loading, ready, playing, ended or error.
export const FrameWidth = 640;
export const FrameHeight = 480;
export const PageTitle = 'Pliv';

export const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const overlay = document.getElementById('overlay');
const bar = document.getElementById('bar');
const progress = document.getElementById('progress');
const message = document.getElementById('message');

export function setState(state, text = '') {
  canvas.dataset.state = state;
  message.textContent = text;
  overlay.hidden = text === '';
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

// The frame scaled by a whole factor of the screen's pixels when that fills
// most of what the window allows, else as large as it allows (a phone's
// screen, where a whole factor would leave half of it empty); the browser
// scales it nearest-neighbour, so the pixels stay sharp.
const WholeFactorShare = 0.75;
function layOut() {
  const ratio = window.devicePixelRatio || 1;
  const fit = Math.min(stage.clientWidth * ratio / FrameWidth,
                       stage.clientHeight * ratio / FrameHeight);
  const whole = Math.floor(fit);
  const factor = whole >= 1 && whole >= fit * WholeFactorShare ? whole : fit;
  canvas.style.width = `${FrameWidth * factor / ratio}px`;
  canvas.style.height = `${FrameHeight * factor / ratio}px`;
}

export function startLayout() {
  window.addEventListener('resize', layOut);
  layOut();
}
