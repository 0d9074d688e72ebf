// The display: the module's display services (web_display.cpp) on the
// page's canvas, the window's events for it, and the timing of the refreshes
// that tells the module how late a drawn frame is seen.
import { canvas } from './view.js';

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

// The frame goes to the canvas as a WebGL texture, drawn 1:1 by a shader
// that samples each texel at its centre, where the engine has WebGL on a
// graphics processor (or does not say): the upload leaves the page's thread
// at once, where a 2D canvas's putImageData waits for the engine's
// compositor (WebKitGTK: 2-6 ms a frame, against 0.3-0.5 ms). WebGL on a
// software rasteriser costs more than the 2D canvas (Firefox on llvmpipe:
// 49 frames a second at a whole core, against 60 at 42 %), and there, or
// without WebGL, the frame goes to a 2D canvas.
const VertexShader = `
attribute vec2 corner;
varying vec2 texel;
void main() {
  texel = vec2(corner.x + 1.0, 1.0 - corner.y) * 0.5;
  gl_Position = vec4(corner, 0.0, 1.0);
}`;
const FragmentShader = `
precision mediump float;
uniform sampler2D frame;
varying vec2 texel;
void main() {
  gl_FragColor = texture2D(frame, texel);
}`;
const Corners = new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]);
const ContextOptions = { alpha: false, antialias: false, depth: false, stencil: false,
                         desynchronized: true, preserveDrawingBuffer: false };

function compileProgram(gl) {
  const program = gl.createProgram();
  for (const [type, source] of [[gl.VERTEX_SHADER, VertexShader],
                                [gl.FRAGMENT_SHADER, FragmentShader]]) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
  }
  gl.linkProgram(program);
  return gl.getProgramParameter(program, gl.LINK_STATUS) ? program : null;
}

const SoftwareRenderers = /llvmpipe|softpipe|swiftshader/i;

// Whether WebGL is there and not drawn by a software rasteriser, asked of a
// canvas of its own, as the page's canvas keeps the first kind of context.
function hasHardwareWebGl() {
  const gl = document.createElement('canvas').getContext('webgl');
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER);
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return !SoftwareRenderers.test(String(renderer));
}

function makeGlPresenter() {
  const gl = canvas.getContext('webgl', ContextOptions);
  const program = gl && compileProgram(gl);
  if (!program) return null;
  gl.useProgram(program);
  gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
  gl.bufferData(gl.ARRAY_BUFFER, Corners, gl.STATIC_DRAW);
  const corner = gl.getAttribLocation(program, 'corner');
  gl.enableVertexAttribArray(corner);
  gl.vertexAttribPointer(corner, 2, gl.FLOAT, false, 0, 0);
  gl.bindTexture(gl.TEXTURE_2D, gl.createTexture());
  for (const [name, value] of [[gl.TEXTURE_MIN_FILTER, gl.NEAREST], [gl.TEXTURE_MAG_FILTER, gl.NEAREST],
                               [gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE], [gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE]]) {
    gl.texParameteri(gl.TEXTURE_2D, name, value);
  }
  let size = { width: 0, height: 0 };
  const draw = () => {
    gl.viewport(0, 0, size.width, size.height);
    gl.drawArrays(gl.TRIANGLE_STRIP, 0, Corners.length / 2);
  };
  return {
    gl,
    resize(width, height) {
      size = { width, height };
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    },
    show(bytes) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, size.width, size.height, gl.RGBA,
                       gl.UNSIGNED_BYTE, bytes);
      draw();
    },
    // Drawn again, as the drawing buffer is not kept once shown; rows come
    // bottom first.
    read() {
      draw();
      const { width, height } = size;
      const rows = new Uint8Array(width * height * 4);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, rows);
      const frame = new Uint8Array(rows.length);
      for (let y = 0; y < height; y += 1) {
        frame.set(rows.subarray((height - 1 - y) * width * 4, (height - y) * width * 4), y * width * 4);
      }
      return frame;
    },
  };
}

function make2dPresenter() {
  const context = canvas.getContext('2d', { desynchronized: true });
  if (!context) return null;
  let size = { width: 0, height: 0 };
  return {
    gl: null,
    resize(width, height) {
      size = { width, height };
    },
    show(bytes) {
      const pixels = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length);
      context.putImageData(new ImageData(pixels, size.width, size.height), 0, 0);
    },
    read() {
      return new Uint8Array(context.getImageData(0, 0, size.width, size.height).data.buffer);
    },
    attributes: () => context.getContextAttributes?.() ?? {},
  };
}

// The canvas's one presenter, kept across runs (a canvas keeps its first
// kind of context); ?present=webgl or ?present=2d asks for one.
let presenter;

function openCanvas(width, height) {
  canvas.width = width;
  canvas.height = height;
  if (presenter === undefined) {
    const wanted = new URLSearchParams(location.search).get('present');
    const webGl = wanted === 'webgl' || (wanted !== '2d' && hasHardwareWebGl());
    presenter = (webGl ? makeGlPresenter() : null) ?? make2dPresenter();
    canvas.dataset.present = presenter?.gl ? 'webgl' : '2d';
  }
  presenter?.resize(width, height);
  return presenter !== null;
}

function isDesynchronized() {
  const attributes = presenter?.gl ? presenter.gl.getContextAttributes() : presenter?.attributes();
  return attributes?.desynchronized === true;
}

// The frame last shown, as RGBA bytes, top row first, and how it was shown.
export function readShownFrame() {
  return presenter ? { kind: presenter.gl ? 'webgl' : '2d', bytes: presenter.read() } : null;
}

// The interval between refreshes, from the intervals between callbacks: the
// shortest of the latest ones, as callbacks come whole refreshes apart and a
// busy page misses some, which does not make the screen show its frames
// later.
export function makeRefreshTiming() {
  const intervals = [];
  let last = null;
  let refreshMs = RefreshMs;
  let delayRefreshes = DisplayDelayRefreshes;
  return {
    noteRefresh(time) {
      if (last !== null) {
        intervals.push(time - last);
        if (intervals.length > RefreshIntervalsKept) intervals.shift();
        if (intervals.length >= RefreshIntervalsTrusted) refreshMs = Math.min(...intervals);
      }
      last = time;
    },
    noteCanvas() {
      delayRefreshes = isDesynchronized() ? DesynchronizedDisplayDelayRefreshes
                                          : DisplayDelayRefreshes;
    },
    readDisplayDelayMs() {
      return delayRefreshes * refreshMs;
    },
  };
}

// The module's display services for `run`, whose window events wait in
// `run.events` by name until the module takes them.
export function makeDisplay(run) {
  let size = null;
  return {
    open(title, width, height) {
      document.title = title;
      if (!openCanvas(width, height)) return false;
      run.timing?.noteCanvas();
      size = { width, height };
      if (document.visibilityState === 'visible') run.events.push('BecameActive');
      return true;
    },
    takeEvent() {
      return run.events.length > 0 ? run.module.boundary.displayEvents[run.events.shift()] : -1;
    },
    hidePointer() {
      canvas.style.cursor = 'none';
    },
    show(pixels) {
      presenter.show(new Uint8Array(run.module.HEAPU8.buffer, pixels, size.width * size.height * 4));
      run.shown += 1;
      run.firstShownMs ??= performance.now();
    },
    close() {
      canvas.style.cursor = '';
    },
  };
}
