// The page: loads the module and the data set, checks the data set, then
// draws a still frame (?at=MS&tod=HH:MM:SS.mmm), times the composition
// (?bench=N), or shows the start screen, on whose click, tap or key the
// soundtrack and the frame loop start. The canvas's data-state says where it
// is: loading, ready, playing, ended or error.
import createPliv from './pliv.mjs';
import { callPliv, instantiatePliv, listDataFiles, setOptionText } from './pliv_module.js';

const FrameWidth = 640;
const FrameHeight = 480;
const MillisecondsPerSecond = 1000;
// The source starts this far ahead of the context's clock, so that the
// context time it starts at is known.
const StartLeadSeconds = 0.02;
// How long the start waits for the output to play the soundtrack before the
// run starts regardless; its clock then meets the sound once it is heard.
const HeardWaitMs = 600;
const HeardPollMs = 4;
// The output's step when the browser does not say: 512 frames.
const DefaultStepFrames = 512;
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
// The DisplayEvent codes of the module.
const BecameActive = 0;
const BecameInactive = 1;
const PointerEntered = 3;
const PageTitle = 'Pliv';
// How long the start gives the audio context to run before the page says
// that the sound is held back.
const SoundStartWaitMs = 1000;
const SoundHeldText = 'No sound yet: tap or click to turn it on.';
// How long after leaving full screen the page waits for news that it was
// hidden (Firefox: 170 ms after on another tab taken) before taking the
// leaving for Esc.
const FullScreenJudgeMs = 400;

const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const overlay = document.getElementById('overlay');
const bar = document.getElementById('bar');
const progress = document.getElementById('progress');
const message = document.getElementById('message');
const params = new URLSearchParams(location.search);

function setState(state, text = '') {
  canvas.dataset.state = state;
  message.textContent = text;
  overlay.hidden = text === '';
  bar.hidden = state !== 'loading';
}

// A failure that ends the page: one line naming the file and the reason.
class PageFailure extends Error {}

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
window.addEventListener('resize', layOut);
layOut();

async function compileWasm(name) {
  const response = await fetch(name);
  if (!response.ok) {
    throw new PageFailure(`pliv: can't fetch "${name}": HTTP ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

// Every file of the data set, with the bar showing the bytes come in. A file
// the server does not have is left out, for the module to name as missing.
async function fetchDataSet(names, base) {
  const files = new Map();
  let done = 0;
  for (const name of names) {
    let response;
    try {
      response = await fetch(new URL(name, base));
    } catch (error) {
      throw new PageFailure(`pliv: can't fetch "${name}": ${error.message}`);
    }
    if (response.status === 404) {
      done += 1;
      continue;
    }
    if (!response.ok) {
      throw new PageFailure(`pliv: can't fetch "${name}": HTTP ${response.status}`);
    }
    const total = Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const chunks = [];
    let received = 0;
    for (;;) {
      const { done: finished, value } = await reader.read();
      if (finished) break;
      chunks.push(value);
      received += value.length;
      const part = total > 0 ? Math.min(received / total, 1) : 0;
      progress.style.width = `${100 * (done + part) / names.length}%`;
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    files.set(name, bytes);
    done += 1;
    progress.style.width = `${100 * done / names.length}%`;
  }
  return files;
}

// The soundtrack as the browser decodes it; null when it can't, and the demo
// then runs on its timer, as natively with a damaged soundtrack.
async function decodeSoundtrack(bytes) {
  if (!bytes) return null;
  try {
    const decoder = new OfflineAudioContext(2, 1, 44100);
    return await decoder.decodeAudioData(bytes.slice().buffer);
  } catch {
    return null;
  }
}

// What the page keeps between runs.
const page = {
  compiled: null,
  jpegCompiled: null,
  files: null,
  soundtrackName: '',
  soundtrack: null,
  run: null,
};

// For the tests: the run, its audio context and the frames shown.
window.plivPage = page;

async function instantiate(web) {
  return instantiatePliv({ createPliv, compiled: page.compiled,
                           jpegCompiled: page.jpegCompiled, web, files: page.files });
}

// ---- The display: the canvas and the window's events ----

function makeDisplay(run) {
  let context = null;
  let image = null;
  const heap = () => run.module.HEAPU8;
  return {
    open(title, width, height) {
      document.title = title;
      canvas.width = width;
      canvas.height = height;
      context = canvas.getContext('2d', { desynchronized: true });
      run.delayRefreshes = context?.getContextAttributes?.().desynchronized
        ? DesynchronizedDisplayDelayRefreshes : DisplayDelayRefreshes;
      image = { width, height };
      if (document.visibilityState === 'visible') run.events.push(BecameActive);
      if (canvas.matches(':hover')) run.events.push(PointerEntered);
      return context !== null;
    },
    takeEvent() {
      return run.events.length > 0 ? run.events.shift() : -1;
    },
    hidePointer() {
      canvas.style.cursor = 'none';
    },
    show(pixels) {
      const bytes = new Uint8ClampedArray(heap().buffer, pixels, image.width * image.height * 4);
      context.putImageData(new ImageData(bytes, image.width, image.height), 0, 0);
      run.shown += 1;
      run.firstShownMs ??= performance.now();
    },
    close() {
      canvas.style.cursor = '';
    },
  };
}

// ---- The sound: the soundtrack looping in the run's audio context ----

function startSource(context, buffer, ms) {
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  source.connect(context.destination);
  const startContext = context.currentTime + StartLeadSeconds;
  source.start(startContext, (ms / MillisecondsPerSecond) % buffer.duration);
  return { source, ms, startContext, requestMs: performance.now() };
}

function stopSource(playing) {
  if (playing) {
    playing.source.stop();
    playing.source.disconnect();
  }
}

function makeSound(run) {
  return {
    ready() {
      return run.context !== null;
    },
    open(path) {
      if (path !== page.soundtrackName || !page.soundtrack) return 0;
      return Math.floor(page.soundtrack.duration * MillisecondsPerSecond);
    },
    // The source started on the gesture is kept when the run asks for its
    // position; any other position starts a new one.
    start(ms) {
      const kept = run.primed && run.primed.ms === ms && !run.playing ? run.primed : null;
      if (!kept) {
        stopSource(run.primed);
        stopSource(run.playing);
      }
      run.playing = kept ?? startSource(run.context, page.soundtrack, ms);
      run.primed = null;
    },
    stop() {
      stopSource(run.primed);
      stopSource(run.playing);
      run.primed = null;
      run.playing = null;
    },
    close() {
      run.context.close();
      run.context = null;
    },
    readFacts(pointer) {
      const context = run.context;
      const stamp = context.getOutputTimestamp();
      const step = context.baseLatency > 0
        ? Math.round(context.baseLatency * context.sampleRate) : DefaultStepFrames;
      new Float64Array(run.module.HEAPU8.buffer, pointer, 8).set([
        stamp.contextTime, stamp.performanceTime, performance.now(), context.sampleRate,
        run.playing.startContext, run.playing.requestMs, step,
        run.delayRefreshes * run.refreshMs]);
    },
  };
}

// Resolves once the output plays the source (its timestamp has reached the
// source's start), or after the wait's limit.
function waitUntilHeard(context, playing) {
  const begun = performance.now();
  return new Promise((resolve) => {
    const poll = () => {
      const stamp = context.getOutputTimestamp();
      if ((stamp.performanceTime > 0 && stamp.contextTime >= playing.startContext) ||
          performance.now() - begun >= HeardWaitMs) {
        resolve();
      } else {
        setTimeout(poll, HeardPollMs);
      }
    };
    poll();
  });
}

// ---- A run ----

function optionText() {
  const startAt = params.get('startat');
  return startAt !== null && /^\d+$/.test(startAt) ? `startat(${startAt})` : '';
}

function enterFullScreen(run) {
  const element = document.documentElement;
  if (!element.requestFullscreen) return;
  element.requestFullscreen({ navigationUI: 'hide' }).then(() => {
    run.fullScreen = true;
  }, () => {});
}

function waitForGesture(text, state) {
  setState(state, text);
  const begin = (event) => {
    if (event.type === 'keydown' && (event.key === 'Escape' || event.repeat)) return;
    window.removeEventListener('click', begin);
    window.removeEventListener('keydown', begin);
    startRun();
  };
  window.addEventListener('click', begin);
  window.addEventListener('keydown', begin);
}

function endRun(run, outcome) {
  page.run = null;
  document.title = PageTitle;
  if (document.fullscreenElement && document.exitFullscreen) {
    document.exitFullscreen().catch(() => {});
  }
  if (outcome.exit === 0) {
    waitForGesture('The demo has ended. Click, tap or press a key to start it again.', 'ended');
  } else {
    setState('error', outcome.message);
  }
}

// The refresh interval, from the intervals between callbacks: the shortest
// of the latest ones, as callbacks come whole refreshes apart and a busy page
// misses some, which does not make the screen show its frames later.
function noteRefresh(run, time) {
  if (run.lastRefresh !== null) {
    run.intervals.push(time - run.lastRefresh);
    if (run.intervals.length > RefreshIntervalsKept) run.intervals.shift();
    if (run.intervals.length >= RefreshIntervalsTrusted) run.refreshMs = Math.min(...run.intervals);
  }
  run.lastRefresh = time;
}

function frame(run, time) {
  if (page.run !== run) return;
  noteRefresh(run, time);
  const outcome = callPliv(run.module, 'frame');
  if (outcome.exit !== undefined) {
    endRun(run, outcome);
    return;
  }
  if (run.shown > 0 && canvas.dataset.state !== 'playing') {
    setState('playing', run.soundHeld ? SoundHeldText : '');
  }
  requestAnimationFrame((next) => frame(run, next));
}

// Taps while a run plays: the first one that finds the audio context held
// back (a phone's silent switch, a browser that wants a gesture of its own)
// resumes it; the picture runs on its timer meanwhile.
function resumeSound(run) {
  if (page.run === run && run.soundHeld && run.context.state !== 'running') {
    run.context.resume().then(() => noteSoundState(run), () => {});
  }
}

function noteSoundState(run) {
  if (page.run !== run || !run.context) return;
  const heard = run.context.state === 'running';
  run.soundHeld = !heard;
  if (heard && message.textContent === SoundHeldText) setState(canvas.dataset.state);
  if (!heard) setState(canvas.dataset.state, SoundHeldText);
}

// On the gesture: the audio context is made and resumed first, synchronously,
// then full screen is asked for; an engine may refuse to start a context
// that comes after full screen in the same gesture. The soundtrack starts at
// once, and the run when it is heard.
async function startRun() {
  const run = { module: null, context: null, primed: null, playing: null, events: [],
                escape: false, fullScreen: false, shown: 0, lastRefresh: null, intervals: [],
                refreshMs: RefreshMs, delayRefreshes: DisplayDelayRefreshes,
                gestureMs: performance.now(), firstShownMs: null, soundHeld: false };
  page.run = run;
  if (page.soundtrack) {
    run.context = new AudioContext();
    run.context.resume().catch(() => {});
  }
  enterFullScreen(run);
  if (run.context) setTimeout(() => noteSoundState(run), SoundStartWaitMs);
  run.module = await instantiate({
    display: makeDisplay(run),
    sound: makeSound(run),
    takeEscape() {
      const pressed = run.escape;
      run.escape = false;
      return pressed;
    },
  });
  setOptionText(run.module, optionText());
  if (run.context) {
    run.primed = startSource(run.context, page.soundtrack, run.module._pliv_start_offset());
    await waitUntilHeard(run.context, run.primed);
  }
  const outcome = callPliv(run.module, 'start');
  if (outcome.exit !== undefined) {
    endRun(run, outcome);
    return;
  }
  requestAnimationFrame((time) => frame(run, time));
}

window.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' && page.run) page.run.escape = true;
});
for (const type of ['click', 'touchend']) {
  window.addEventListener(type, () => { if (page.run) resumeSound(page.run); });
}
// A browser may take Esc to leave full screen without passing it on, so
// leaving full screen while the page stays in view ends the run as Esc does.
// Taking another tab or minimising leaves full screen too, and the page
// hears of it before it hears that it is hidden: the leaving is judged once
// that news has had time to come.
document.addEventListener('fullscreenchange', () => {
  const run = page.run;
  if (!run || !run.fullScreen || document.fullscreenElement) return;
  run.fullScreen = false;
  const left = performance.now();
  setTimeout(() => {
    if (page.run === run && !(run.hiddenMs >= left) &&
        document.visibilityState === 'visible' && document.hasFocus()) {
      run.escape = true;
    }
  }, FullScreenJudgeMs);
});
document.addEventListener('visibilitychange', () => {
  const run = page.run;
  if (!run) return;
  const visible = document.visibilityState === 'visible';
  run.events.push(visible ? BecameActive : BecameInactive);
  if (!visible) run.hiddenMs = performance.now();
});
canvas.addEventListener('pointerenter', () => {
  if (page.run) page.run.events.push(PointerEntered);
});

// ---- Still frames and the benchmark ----

function parseTimeOfDay(text) {
  const match = /^(\d\d):(\d\d):(\d\d)(?:\.(\d{1,3}))?$/.exec(text);
  if (!match || Number(match[1]) > 23 || Number(match[2]) > 59 || Number(match[3]) > 59) {
    throw new PageFailure(`pliv: tod=${text} is not a time of day HH:MM:SS.mmm`);
  }
  const ms = Number((match[4] ?? '0').padEnd(3, '0'));
  return ((Number(match[1]) * 60 + Number(match[2])) * 60 + Number(match[3])) * 1000 + ms;
}

function parseFrameTime(text) {
  if (!/^\d+$/.test(text) || Number(text) > 0xFFFFFFFF) {
    throw new PageFailure(`pliv: at=${text} is not a clock reading from 0 to 4294967295`);
  }
  return Number(text);
}

async function drawStill() {
  const frameTime = parseFrameTime(params.get('at'));
  const timeOfDay = parseTimeOfDay(params.get('tod') ?? '00:00:00.000');
  const run = { module: null, events: [], shown: 0 };
  run.module = await instantiate({ display: makeDisplay(run) });
  const outcome = callPliv(run.module, 'still', frameTime, timeOfDay);
  if (outcome.exit !== undefined) throw new PageFailure(outcome.message);
  setState('ready');
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The median time of one composed frame at each vector level, from batches
// of frames (the browser's clock is coarse). The frames are the native
// benchmark's, so that the two compare: 256 frames 16 ms apart from 900 ms.
async function timeComposition(count) {
  const BatchFrames = 10;
  const PlannedFrames = 256;
  const FirstFrameTime = 900;
  const FrameStep = 16;
  const module = await instantiate({});
  callPliv(module, 'load_for_frames');
  const results = {};
  for (let level = 0; level <= module._pliv_widest_vector_level(); level += 1) {
    const batches = [];
    for (let batch = 0; batch * BatchFrames < count; batch += 1) {
      const begun = performance.now();
      for (let i = 0; i < BatchFrames; i += 1) {
        const planned = (batch * BatchFrames + i) % PlannedFrames;
        module._pliv_compose(FirstFrameTime + FrameStep * planned, 12 * 3600000, level);
      }
      batches.push((performance.now() - begun) / BatchFrames);
    }
    results[level === 0 ? 'portable' : 'simd128'] = median(batches);
  }
  window.plivBench = results;
  setState('ready', JSON.stringify(results));
}

// ---- Loading ----

async function main() {
  setState('loading', 'Loading…');
  const base = new URL(params.get('data') ?? 'data/', location.href);
  if (!base.pathname.endsWith('/')) base.pathname += '/';
  [page.compiled, page.jpegCompiled] = await Promise.all([
    compileWasm('pliv.wasm'), compileWasm('jpeg-turbo.wasm')]);
  const names = listDataFiles(await instantiate({}));
  page.soundtrackName = names[names.length - 1];
  page.files = await fetchDataSet(names, base);
  const checked = callPliv(await instantiate({}), 'check_data');
  if (checked.exit !== undefined) throw new PageFailure(checked.message);
  if (params.has('at')) {
    await drawStill();
  } else if (params.has('bench')) {
    await timeComposition(Number(params.get('bench')) || 600);
  } else {
    page.soundtrack = await decodeSoundtrack(page.files.get(page.soundtrackName));
    waitForGesture('Click, tap or press a key to start. Esc ends the demo.', 'ready');
  }
}

main().catch((error) => {
  setState('error', error instanceof PageFailure ? error.message : `pliv: ${error.message}`);
});
