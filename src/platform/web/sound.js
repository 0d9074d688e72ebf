// The sound of a run: the soundtrack looping in the run's audio context, and
// the record of sound facts from which the module reckons the position heard.
const MillisecondsPerSecond = 1000;
// The source starts this far ahead of the context's clock, so that the
// context time it starts at is known.
const StartLeadSeconds = 0.02;
// How long the start waits for the output to play the soundtrack before the
// run starts regardless; its clock then meets the sound once it is heard.
const HeardWaitMs = 600;
const HeardPollMs = 4;

// Plays `buffer` looping from `ms`.
export function startSource(context, buffer, ms) {
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.loop = true;
  source.connect(context.destination);
  const startTime = context.currentTime + StartLeadSeconds;
  source.start(startTime, (ms / MillisecondsPerSecond) % buffer.duration);
  return { source, ms, startTime, requestMs: performance.now() };
}

function stopSource(playing) {
  if (playing) {
    playing.source.stop();
    playing.source.disconnect();
  }
}

// The sound facts of this moment (boundary.js's SoundFacts), with what the
// engine does not give as 0.
export function readSoundFacts(run) {
  const context = run.context;
  const stamp = context.getOutputTimestamp?.() ?? {};
  return {
    running: context.state === 'running',
    sampleRate: context.sampleRate,
    currentTime: context.currentTime,
    baseLatency: context.baseLatency ?? 0,
    outputLatency: context.outputLatency ?? 0,
    stampContextTime: stamp.contextTime ?? 0,
    stampPerformanceTime: stamp.performanceTime ?? 0,
    nowMs: performance.now(),
    sourceStartTime: run.playing?.startTime ?? 0,
    sourceStartMs: run.playing?.ms ?? 0,
    sourceRequestMs: run.playing?.requestMs ?? 0,
    displayDelayMs: run.timing.readDisplayDelayMs(),
  };
}

// The module's sound services (web_sound.cpp) for `run`.
export function makeSound(run, soundtrack) {
  return {
    ready() {
      return run.context !== null;
    },
    open(path) {
      if (path !== soundtrack.name || !soundtrack.buffer) return 0;
      return Math.floor(soundtrack.buffer.duration * MillisecondsPerSecond);
    },
    // The source started on the gesture is kept when the run asks for its
    // position; any other position starts a new one.
    start(ms) {
      const kept = run.primed && run.primed.ms === ms && !run.playing ? run.primed : null;
      if (!kept) {
        stopSource(run.primed);
        stopSource(run.playing);
      }
      run.playing = kept ?? startSource(run.context, soundtrack.buffer, ms);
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
      run.module.boundary.writeSoundFacts(run.module.HEAPU8.buffer, pointer, readSoundFacts(run));
    },
  };
}

// Resolves once the output plays the source (its timestamp has reached the
// source's start), or after the wait's limit.
export function waitUntilHeard(context, playing) {
  const begun = performance.now();
  return new Promise((resolve) => {
    const poll = () => {
      const stamp = context.getOutputTimestamp();
      if ((stamp.performanceTime > 0 && stamp.contextTime >= playing.startTime) ||
          performance.now() - begun >= HeardWaitMs) {
        resolve();
      } else {
        setTimeout(poll, HeardPollMs);
      }
    };
    poll();
  });
}
