// A run: on a click, tap or key, the audio context and full screen, then the
// module's frames one a refresh until Esc. Leaving full screen while the page
// stays in view is taken for Esc; another tab, a minimise or a locked screen
// only hide the run, which plays on.
import { choosePresenter, makeDisplay, makeRefreshTiming } from './display.js';
import { describeFailure } from './failure.js';
import { callPliv, setOptionText } from './pliv_module.js';
import { makeSound, readSoundFacts, startSource, waitUntilHeard } from './sound.js';
import { EndedText, PageTitle, StartText, readMessage, readState, setState } from './view.js';

// How long the start gives the audio context to run before the page says
// that the sound is held back.
const SoundStartWaitMs = 1000;
const SoundHeldText = 'No sound yet: tap or click to turn it on.';
// How far apart leaving full screen and news of the page's being hidden or
// losing the focus may come (both ways) for the one to explain the other.
const FullScreenJudgeMs = 400;

// The run playing, if any, and what every run needs from the loading.
let current = null;
let setup = null;

function optionText(params) {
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

function endRun(run, outcome) {
  if (current !== run) return;
  current = null;
  document.title = PageTitle;
  if (document.fullscreenElement && document.exitFullscreen) {
    document.exitFullscreen().catch(() => {});
  }
  if (run.context && run.context.state !== 'closed') run.context.close().catch(() => {});
  if (outcome.exit === 0) {
    waitForGesture(EndedText, 'ended');
  } else {
    setState('error', outcome.message);
  }
}

function failRun(run, error) {
  endRun(run, { exit: 1, message: describeFailure(error) });
}

function noteSoundState(run) {
  if (current !== run || !run.context) return;
  run.soundHeld = run.context.state !== 'running';
  const text = readMessage();
  if (run.soundHeld) setState(readState(), SoundHeldText);
  else if (text === SoundHeldText) setState(readState());
}

// A tap while the sound is held back resumes the context.
function resumeSound() {
  const run = current;
  if (run?.soundHeld && run.context.state !== 'closed') {
    run.context.resume().then(() => noteSoundState(run), () => {});
  }
}

function frame(run, time) {
  if (current !== run) return;
  try {
    run.timing.noteRefresh(time);
    const outcome = callPliv(run.module, 'frame');
    if (outcome.exit !== undefined) {
      endRun(run, outcome);
      return;
    }
    if (run.shown > 0 && readState() !== 'playing') {
      setState('playing', run.soundHeld ? SoundHeldText : '');
    }
    requestAnimationFrame((next) => frame(run, next));
  } catch (error) {
    failRun(run, error);
  }
}

// On the gesture: the audio context, made while the page waited for it, is
// resumed first, synchronously, then full screen is asked for; an engine may
// refuse to start a context that comes after full screen in the same
// gesture. The soundtrack starts at once, from where the run will ask for
// it, and the run when it is heard.
function startRun() {
  const run = { module: null, context: null, primed: null, playing: null, events: [],
                escape: false, fullScreen: false, awayMs: -Infinity, shown: 0,
                timing: makeRefreshTiming(), gestureMs: performance.now(), firstShownMs: null,
                soundHeld: false, heardSource: null };
  current = run;
  if (setup.soundtrack.buffer) {
    run.context = setup.context ?? new AudioContext();
    setup.context = null;
    run.context.resume().catch(() => {});
    run.primed = startSource(run.context, setup.soundtrack.buffer, setup.startMs);
  }
  enterFullScreen(run);
  if (run.context) {
    setTimeout(() => noteSoundState(run), SoundStartWaitMs);
    // A context that starts late by itself takes the line away.
    run.context.addEventListener('statechange', () => {
      if (run.soundHeld) noteSoundState(run);
    });
  }
  playRun(run).catch((error) => failRun(run, error));
}

async function playRun(run) {
  const made = setup.module ?? setup.instantiate({});
  setup.module = null;
  run.module = await made;
  // The module reaches the page's services through `web` when it calls them.
  Object.assign(run.module.web, {
    display: makeDisplay(run),
    sound: makeSound(run, setup.soundtrack),
    takeEscape() {
      const pressed = run.escape;
      run.escape = false;
      return pressed;
    },
  });
  setOptionText(run.module, setup.optionText);
  if (run.primed) await waitUntilHeard(run.context, run.primed);
  if (current !== run) return;
  const started = callPliv(run.module, 'start');
  if (started.exit !== undefined) {
    endRun(run, started);
    return;
  }
  for (let step = 0; step < started.value; step += 1) {
    await yieldToPage();
    if (current !== run) return;
    const loaded = callPliv(run.module, 'load', step);
    if (loaded.exit !== undefined) {
      endRun(run, loaded);
      return;
    }
  }
  requestAnimationFrame((time) => frame(run, time));
}

// Lets the page draw and answer before going on: a timer, whose few
// milliseconds over the data set's steps are not seen. In a hidden tab the
// browser slows the steps, and the pictures meet the music, which plays on,
// once the page is shown.
function yieldToPage() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The next run's module and audio context are made as the page starts to
// wait, so that the gesture waits for neither: making a context holds the
// page's thread for a third of a second in some engines (Chromium), and a
// module takes its data set in one go. The context is suspended until the
// gesture resumes it, also where the engine would let it run at once: a
// context running before the gesture left Firefox's WebDriver unanswering.
function waitForGesture(text, state) {
  setState(state, text);
  if (setup.soundtrack.buffer && !setup.context) {
    setup.context = new AudioContext();
    setup.context.suspend().catch(() => {});
  }
  setup.module ??= setup.instantiate({});
  const begin = (event) => {
    if (event.type === 'keydown' && (event.key === 'Escape' || event.repeat)) return;
    window.removeEventListener('click', begin);
    window.removeEventListener('keydown', begin);
    startRun();
  };
  window.addEventListener('click', begin);
  window.addEventListener('keydown', begin);
}

// A browser may take Esc to leave full screen without passing it on, so
// leaving full screen while the page stays in view ends the run as Esc does.
// Taking another tab or minimising leaves full screen too, and the page may
// hear of that before it hears that it is hidden (Chromium and Firefox, by
// 20-170 ms) or only once it is back in view (Chromium under openbox, 7 ms
// after): the leaving is Esc only when the page neither lost the focus nor
// changed its visibility for a while on either side of it.
function noteFullScreen() {
  const run = current;
  if (!run || !run.fullScreen || document.fullscreenElement) return;
  run.fullScreen = false;
  const left = performance.now();
  setTimeout(() => {
    if (current === run && Math.abs(run.awayMs - left) > FullScreenJudgeMs &&
        document.visibilityState === 'visible' && document.hasFocus()) {
      run.escape = true;
    }
  }, FullScreenJudgeMs);
}

// When the page last lost the focus or changed its visibility.
function noteAway() {
  if (current) current.awayMs = performance.now();
}

function noteVisibility() {
  const run = current;
  if (!run) return;
  noteAway();
  run.events.push(document.visibilityState === 'visible' ? 'BecameActive' : 'BecameInactive');
}

// Shows the start screen; `instantiate(web)` makes a module with the page's
// services, `soundtrack` is { name, buffer } (buffer null when the browser
// can't decode it). `module`, any instance, reads where the soundtrack
// starts, so that it starts on the gesture itself.
export function offerRuns(instantiate, soundtrack, params, module) {
  const text = optionText(params);
  setOptionText(module, text);
  setup = { instantiate, soundtrack, optionText: text, startMs: module._pliv_start_offset(),
            context: null, module: null };
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && current) current.escape = true;
  });
  window.addEventListener('click', resumeSound);
  window.addEventListener('touchend', resumeSound);
  document.addEventListener('fullscreenchange', noteFullScreen);
  document.addEventListener('visibilitychange', noteVisibility);
  window.addEventListener('blur', noteAway);
  choosePresenter();
  waitForGesture(StartText, 'ready');
}

// For the tests: where the page and its run are.
export function readRunFacts() {
  return {
    state: readState(),
    message: readMessage(),
    title: document.title,
    shown: current?.shown ?? 0,
    gestureMs: current?.gestureMs ?? null,
    firstShownMs: current?.firstShownMs ?? null,
    soundState: current?.context?.state ?? null,
    heardSource: current?.heardSource ?? null,
    sound: current?.context && current.playing ? readSoundFacts(current) : null,
  };
}
