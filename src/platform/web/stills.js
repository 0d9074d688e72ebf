// The page's other uses than a run: a still frame (?at=MS&tod=HH:MM:SS.mmm)
// and the composition's timing (?bench=N).
import { PageFailure } from './failure.js';
import { makeDisplay } from './display.js';
import { callPliv } from './pliv_module.js';
import { setState } from './view.js';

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

// `instantiate(web)` makes a module with the page's services `web`.
export async function drawStill(instantiate, params) {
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
// of frames (the browser's clock is coarse), shown as JSON. The frames are
// the native benchmark's, so that the two compare: 256 frames 16 ms apart
// from 900 ms.
export async function timeComposition(instantiate, count) {
  const BatchFrames = 10;
  const PlannedFrames = 256;
  const FirstFrameTime = 900;
  const FrameStep = 16;
  const Noon = 12 * 3600000;
  const module = await instantiate({});
  callPliv(module, 'load_for_frames');
  const results = {};
  for (let level = 0; level <= module._pliv_widest_vector_level(); level += 1) {
    const batches = [];
    for (let batch = 0; batch * BatchFrames < count; batch += 1) {
      const begun = performance.now();
      for (let i = 0; i < BatchFrames; i += 1) {
        const planned = (batch * BatchFrames + i) % PlannedFrames;
        module._pliv_compose(FirstFrameTime + FrameStep * planned, Noon, level);
      }
      batches.push((performance.now() - begun) / BatchFrames);
    }
    results[level === 0 ? 'portable' : 'simd128'] = median(batches);
  }
  setState('ready', JSON.stringify(results));
}
