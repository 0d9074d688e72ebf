// The page's boundary with the WebAssembly module, in one place: the entry
// points the page calls, what the module calls on the page (`Module.web`),
// and the names of the codes, offsets and capacities both sides share. Their
// values come from the module at load (pliv_boundary, web_boundary.cpp), and
// a module built apart from the page stops the loading with one line.
import { PageFailure } from './failure.js';

// The module's entry points, without their `_pliv_` prefix.
export const Exports = [
  'boundary', 'data_file_count', 'data_file_name', 'option_text', 'start_offset', 'check_data',
  'start', 'frame', 'still', 'load_for_frames', 'compose', 'widest_vector_level',
];

// What the module calls on `Module.web`, by path.
export const Imports = [
  'display.open', 'display.takeEvent', 'display.hidePointer', 'display.show', 'display.close',
  'sound.ready', 'sound.open', 'sound.start', 'sound.stop', 'sound.close', 'sound.readFacts',
  'jpeg.readHeader', 'jpeg.decode', 'takeEscape', 'exit',
];

// The display events the page reports, by their names in platform.h.
export const DisplayEvents = [
  'BecameActive', 'BecameInactive', 'CloseRequested', 'Other',
];

// The sound facts the page writes for the module (web_boundary.h's
// PageSoundFacts), each a double.
export const SoundFacts = [
  'running', 'sampleRate', 'currentTime', 'baseLatency', 'outputLatency', 'stampContextTime',
  'stampPerformanceTime', 'nowMs', 'sourceStartTime', 'sourceStartMs', 'sourceRequestMs',
  'displayDelayMs',
];

const BytesPerFact = 8;

function checkNames(what, expected, table) {
  const given = Object.keys(table ?? {});
  const missing = expected.filter((name) => !given.includes(name));
  const extra = given.filter((name) => !expected.includes(name));
  if (missing.length > 0 || extra.length > 0) {
    throw new PageFailure(`pliv: "pliv.wasm" was built apart from the page: its ${what} ` +
                          `lack [${missing.join(', ')}] and add [${extra.join(', ')}]`);
  }
}

// The boundary as the module describes it, checked against the page's.
export function readBoundary(module) {
  const missing = Exports.filter((name) => typeof module[`_pliv_${name}`] !== 'function');
  if (missing.length > 0) {
    throw new PageFailure(`pliv: "pliv.wasm" lacks the entry points ${missing.join(', ')}`);
  }
  const described = JSON.parse(module.UTF8ToString(module._pliv_boundary()));
  checkNames('display events', DisplayEvents, described.displayEvents);
  checkNames('sound facts', SoundFacts, described.soundFactOffsets);
  if (described.soundFactBytes !== SoundFacts.length * BytesPerFact) {
    throw new PageFailure(`pliv: "pliv.wasm" was built apart from the page: its sound facts ` +
                          `take ${described.soundFactBytes} bytes`);
  }
  const offsets = described.soundFactOffsets;
  return {
    displayEvents: described.displayEvents,
    optionTextCapacity: described.optionTextCapacity,
    // Writes a record of sound facts (booleans as 0 or 1) at `pointer`.
    writeSoundFacts(buffer, pointer, facts) {
      const view = new DataView(buffer, pointer, described.soundFactBytes);
      for (const name of SoundFacts) {
        view.setFloat64(offsets[name], Number(facts[name]), true);
      }
    },
  };
}
