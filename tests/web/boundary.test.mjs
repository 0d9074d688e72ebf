// The page and the WebAssembly module agree on their boundary: the entry
// points, what the module calls on the page, the display event codes (as
// platform.h orders them), the sound facts the page reports, and a module
// built apart from the page is refused with one line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { loadSiteModule, site, sourceRoot } from './site.mjs';

const boundary = await import(path.join(site, 'boundary.js'));
const sound = await import(path.join(site, 'sound.js'));
const siteModule = await loadSiteModule();
const webSources = path.join(sourceRoot, 'src/platform/web');

test('the module\'s entry points and its calls on the page are the ones listed', async () => {
  const module = await siteModule.instantiate();
  const entries = Object.keys(module).filter((name) => name.startsWith('_pliv_') && typeof module[name] === 'function')
    .map((name) => name.slice('_pliv_'.length));
  assert.deepEqual(entries.sort(), [...boundary.Exports].sort());
  const calls = new Set();
  for (const file of fs.readdirSync(webSources).filter((name) => name.endsWith('.cpp'))) {
    const text = fs.readFileSync(path.join(webSources, file), 'utf8');
    for (const match of text.matchAll(/Module\.web\.([\w.]+)\(/g)) calls.add(match[1]);
  }
  assert.deepEqual([...calls].sort(), [...boundary.Imports].sort());
  const soundCalls = boundary.Imports.filter((name) => name.startsWith('sound.')).map((name) => name.slice(6));
  assert.deepEqual(Object.keys(sound.makeSound({}, {})).sort(), soundCalls.sort());
});

test('the display event codes are platform.h\'s, and the sound facts are the record\'s', async () => {
  const module = await siteModule.instantiate();
  const header = fs.readFileSync(path.join(sourceRoot, 'src/platform/platform.h'), 'utf8');
  const enumBody = /enum class DisplayEvent \{([^}]*)\}/.exec(header)[1];
  const names = [...enumBody.matchAll(/^\s*(\w+),/gm)].map((match) => match[1]);
  assert.deepEqual(names, boundary.DisplayEvents);
  assert.deepEqual(module.boundary.displayEvents, Object.fromEntries(names.map((name, i) => [name, i])));
  const context = { state: 'running', sampleRate: 44100, currentTime: 1, baseLatency: 0.01,
                    getOutputTimestamp: () => ({ contextTime: 0.9, performanceTime: 5 }) };
  const run = { context, playing: { startTime: 0.02, ms: 0, requestMs: 3 },
                timing: { readDisplayDelayMs: () => 25 } };
  const facts = sound.readSoundFacts(run);
  assert.deepEqual(Object.keys(facts), boundary.SoundFacts);
  assert.equal(facts.outputLatency, 0, 'a fact the engine does not give is 0');
  // Written at the module's offsets (into the option text's room, which is
  // large enough), each fact reads back where the record has it.
  const pointer = module._pliv_option_text();
  module.boundary.writeSoundFacts(module.HEAPU8.buffer, pointer, facts);
  const written = new Float64Array(module.HEAPU8.buffer.slice(pointer, pointer + 8 * boundary.SoundFacts.length));
  assert.deepEqual([...written], boundary.SoundFacts.map((name) => Number(facts[name])));
});

test('a module that describes another boundary is refused with one line', () => {
  const description = {
    displayEvents: Object.fromEntries(boundary.DisplayEvents.map((name, i) => [name, i])),
    soundFactOffsets: Object.fromEntries(boundary.SoundFacts.map((name, i) => [name, 8 * i])),
    soundFactBytes: 8 * boundary.SoundFacts.length,
    optionTextCapacity: 256,
  };
  const fakeModule = (changed) => ({
    ...Object.fromEntries(boundary.Exports.map((name) => [`_pliv_${name}`, () => 0])),
    UTF8ToString: () => JSON.stringify({ ...description, ...changed }),
  });
  assert.equal(boundary.readBoundary(fakeModule({})).optionTextCapacity, 256);
  const withoutNow = Object.fromEntries(Object.entries(description.soundFactOffsets)
    .filter(([name]) => name !== 'nowMs'));
  const cases = [
    [{ soundFactOffsets: { ...withoutNow, heardMs: 88 } },
     /pliv: "pliv.wasm" was built apart from the page: its sound facts lack \[nowMs\] and add \[heardMs\]/],
    [{ soundFactBytes: 104 }, /its sound facts take 104 bytes/],
    [{ displayEvents: { BecameActive: 0 } }, /its display events lack \[BecameInactive, CloseRequested, Other\]/],
  ];
  for (const [changed, line] of cases) {
    assert.throws(() => boundary.readBoundary(fakeModule(changed)), line);
  }
});
