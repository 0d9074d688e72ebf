// One instance of the demo's WebAssembly module with everything it reaches
// through `Module.web`: libjpeg-turbo's instance for the pictures, the data
// set in its file system, and an exit that unwinds to the caller. The page
// and the node tests both make theirs here.
import { readBoundary } from './boundary.js';

// A run that ended through the platform's exit, with its status.
export class PlivExit extends Error {
  constructor(status) {
    super(`exit ${status}`);
    this.status = status;
  }
}

// TurboJPEG's pixel formats and what the module's decoder reports.
const TurboRgb = 0;
const TurboGrey = 6;
const Outcome = { decoded: 0, notJpeg: 1, damaged: 2, warned: 3 };
const HeaderBytes = 16;

// libjpeg-turbo as @cwasm/jpeg-turbo builds it: without setjmp, so the
// library's errors arrive as exceptions from longjmp, without their text.
function instantiateJpegTurbo(compiled) {
  const env = {
    setjmp() { return 0; },
    longjmp() { throw new Error('libjpeg-turbo gave up on the data'); },
  };
  const refuse = () => { throw new Error('libjpeg-turbo asked for a system call'); };
  const wasi = {
    environ_sizes_get() { return 0; }, environ_get: refuse, proc_exit: refuse,
    fd_close: refuse, fd_seek: refuse, fd_write: refuse,
  };
  return new WebAssembly.Instance(compiled, { env, wasi_snapshot_preview1: wasi }).exports;
}

// The decoder the module's web_jpeg_decoder.cpp calls, on bytes in the
// module's memory (`heap()` is its current view).
function makeJpegService(compiled, heap) {
  const turbo = instantiateJpegTurbo(compiled);
  const turboBytes = () => new Uint8Array(turbo.memory.buffer);

  // Runs `step(handle, input)` on a decompressor holding a copy of the bytes.
  function withDecompressor(bytes, size, step) {
    const input = turbo.malloc(Math.max(size, 1));
    turboBytes().set(heap().subarray(bytes, bytes + size), input);
    const handle = turbo.tjInitDecompress();
    try {
      return step(handle, input);
    } catch {
      return Outcome.damaged;
    } finally {
      turbo.tjDestroy(handle);
      turbo.free(input);
    }
  }

  function readHeader(handle, input, size) {
    const fields = turbo.malloc(HeaderBytes);
    const status = turbo.tjDecompressHeader3(handle, input, size, fields, fields + 4,
                                             fields + 8, fields + 12);
    const [width, height, , colourSpace] = new Int32Array(turbo.memory.buffer, fields, 4);
    turbo.free(fields);
    return status === 0 ? { width, height, colourSpace } : null;
  }

  return {
    readHeader(bytes, size, header) {
      const data = heap();
      if (size < 2 || data[bytes] !== 0xFF || data[bytes + 1] !== 0xD8) {
        return Outcome.notJpeg;
      }
      return withDecompressor(bytes, size, (handle, input) => {
        const read = readHeader(handle, input, size);
        if (read === null) {
          return Outcome.damaged;
        }
        new Int32Array(heap().buffer, header, 3).set([read.width, read.height, read.colourSpace]);
        return Outcome.decoded;
      });
    },

    // Rows come from the library top first; the module wants them bottom first.
    decode(bytes, size, components, samples, rowBytes) {
      return withDecompressor(bytes, size, (handle, input) => {
        const read = readHeader(handle, input, size);
        if (read === null) {
          return Outcome.damaged;
        }
        const pitch = read.width * components;
        const output = turbo.malloc(Math.max(pitch * read.height, 1));
        try {
          // A warning (data ending early, say) fails the call once the
          // whole picture is decoded, as libjpeg goes on after one.
          const status = turbo.tjDecompress2(handle, input, size, output, read.width, pitch,
                                             read.height, components === 1 ? TurboGrey : TurboRgb, 0);
          const decoded = turboBytes();
          const target = heap();
          for (let row = 0; row < read.height; row += 1) {
            const from = output + row * pitch;
            target.set(decoded.subarray(from, from + pitch),
                       samples + (read.height - 1 - row) * rowBytes);
          }
          return status === 0 ? Outcome.decoded : Outcome.warned;
        } finally {
          turbo.free(output);
        }
      });
    },
  };
}

// Writes the data set's files, name to bytes, into the module's file system;
// a missing file is left out, as from a folder, for the module to report.
function writeDataSet(module, files) {
  for (const [name, bytes] of files) {
    const slash = name.lastIndexOf('/');
    if (slash > 0) {
      module.FS.mkdirTree(name.slice(0, slash));
    }
    module.FS.writeFile(name, bytes);
  }
}

// The names of the data set's files, from the module's one list of them.
export function listDataFiles(module) {
  const names = [];
  for (let i = 0; i < module._pliv_data_file_count(); i += 1) {
    names.push(module.UTF8ToString(module._pliv_data_file_name(i)));
  }
  return names;
}

// A new instance of the compiled module. `web` holds the page's display,
// sound and Esc; `files` the data set (a Map of name to bytes), if known yet.
export async function instantiatePliv({ createPliv, compiled, jpegCompiled, web, files }) {
  const messages = [];
  let reject;
  const failed = new Promise((_, rejectWith) => { reject = rejectWith; });
  const module = await Promise.race([failed, createPliv({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(compiled, imports).then((instance) => done(instance, compiled),
                                                      (error) => reject(error));
      return {};
    },
    print: (line) => messages.push(line),
    printErr: (line) => messages.push(line),
  })]);
  module.messages = messages;
  module.boundary = readBoundary(module);
  module.web = {
    ...web,
    jpeg: makeJpegService(jpegCompiled, () => module.HEAPU8),
    exit(status) { throw new PlivExit(status); },
  };
  if (files) {
    writeDataSet(module, files);
  }
  return module;
}

// Calls one of the module's entry points; a run that ends comes back as
// { exit: status, message: its last line } instead of an exception.
export function callPliv(module, entry, ...args) {
  try {
    return { value: module[`_pliv_${entry}`](...args) };
  } catch (error) {
    if (error instanceof PlivExit) {
      return { exit: error.status, message: module.messages.at(-1) ?? '' };
    }
    throw error;
  }
}

export function setOptionText(module, text) {
  module.stringToUTF8(text, module._pliv_option_text(), module.boundary.optionTextCapacity);
}
