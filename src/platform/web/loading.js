// Loading: the two WebAssembly modules, the data set's files with the bar
// showing the bytes come in, and the soundtrack decoded by the browser. The
// single-file page (pliv.html) carries its parts inside it instead.
import { PageFailure } from './failure.js';
import { showProgress } from './view.js';

// The parts a single-file page carries (name to bytes), or null.
export function readEmbeddedParts() {
  const holder = document.getElementById('pliv-parts');
  if (!holder) return null;
  const parts = new Map();
  for (const [name, text] of Object.entries(JSON.parse(holder.textContent))) {
    parts.set(name, Uint8Array.from(atob(text), (character) => character.charCodeAt(0)));
  }
  return parts;
}

export async function compileWasm(name, parts) {
  if (parts) return WebAssembly.compile(parts.get(name));
  const response = await fetch(name);
  if (!response.ok) {
    throw new PageFailure(`pliv: can't fetch "${name}": HTTP ${response.status}`);
  }
  return WebAssembly.compile(await response.arrayBuffer());
}

async function readBody(response, onShare) {
  const total = Number(response.headers.get('Content-Length')) || 0;
  const reader = response.body.getReader();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.length;
    onShare(total > 0 ? Math.min(received / total, 1) : 0);
  }
  const bytes = new Uint8Array(received);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return bytes;
}

// Every file of the data set, name to bytes. A file the server does not have
// is left out, for the module to name as missing.
export async function fetchDataSet(names, base, parts) {
  const files = new Map();
  if (parts) {
    for (const name of names) {
      if (parts.has(`data/${name}`)) files.set(name, parts.get(`data/${name}`));
    }
    return files;
  }
  for (const [index, name] of names.entries()) {
    let response;
    try {
      response = await fetch(new URL(name, base));
    } catch (error) {
      throw new PageFailure(`pliv: can't fetch "${name}": ${error.message}`);
    }
    if (response.status === 404) continue;
    if (!response.ok) {
      throw new PageFailure(`pliv: can't fetch "${name}": HTTP ${response.status}`);
    }
    files.set(name, await readBody(response, (part) => showProgress((index + part) / names.length)));
    showProgress((index + 1) / names.length);
  }
  return files;
}

// The soundtrack as the browser decodes it; null when it can't, and the demo
// then runs on its timer, as natively with a damaged soundtrack.
export async function decodeSoundtrack(bytes) {
  if (!bytes) return null;
  try {
    const decoder = new OfflineAudioContext(2, 1, 44100);
    return await decoder.decodeAudioData(bytes.slice().buffer);
  } catch {
    return null;
  }
}
