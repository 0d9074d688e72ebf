// WebKitGTK's MiniBrowser driven through WebKitWebDriver: plain W3C
// WebDriver over HTTP, on the desktop's display, with sound to its PulseAudio.
import { spawn } from 'node:child_process';
import http from 'node:http';
import net from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

export const MiniBrowserPath = process.env.PLIV_MINIBROWSER ??
  '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DriverTimeoutMs = 10000;

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

// A session of its own: `send(method, path, body)` speaks WebDriver and
// `script(source, ...args)` runs an async function's body in the page.
export async function launchWebKit(desktop) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...desktop.env }, stdio: 'ignore',
  });
  const base = `http://127.0.0.1:${port}`;
  // Node's http, as the tests run with `--no-experimental-fetch`.
  function send(method, path, body) {
    const data = body === undefined ? '' : JSON.stringify(body);
    return new Promise((resolve, reject) => {
      const request = http.request(`${base}${path}`, {
        method, headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) },
      }, (response) => {
        const chunks = [];
        response.on('data', (chunk) => chunks.push(chunk));
        response.on('end', () => {
          try {
            const answer = JSON.parse(Buffer.concat(chunks).toString() || '{}');
            if (response.statusCode >= 400) {
              reject(new Error(`WebDriver ${method} ${path}: ${answer.value?.message ?? response.statusCode}`));
            } else {
              resolve(answer.value);
            }
          } catch (error) {
            reject(error);
          }
        });
      });
      request.on('error', reject);
      request.end(data);
    });
  }
  const begun = Date.now();
  for (;;) {
    try {
      await send('GET', '/status');
      break;
    } catch (error) {
      if (Date.now() - begun > DriverTimeoutMs) {
        driver.kill();
        throw new Error(`WebKitWebDriver did not start: ${error.message}`);
      }
      await sleep(100);
    }
  }
  let session;
  try {
    session = await send('POST', '/session', { capabilities: { alwaysMatch: {
      'webkitgtk:browserOptions': { binary: MiniBrowserPath, args: ['--automation'] },
    } } });
  } catch (error) {
    driver.kill();
    throw error;
  }
  const at = `/session/${session.sessionId}`;
  return {
    pid: driver.pid,
    send: (method, path, body) => send(method, `${at}${path}`, body),
    goto: (url) => send('POST', `${at}/url`, { url }),
    // The body of an async function, given `args`, whose result comes back.
    script: (body, ...args) => send('POST', `${at}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
               (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
                 .then(done, (error) => done({ scriptError: String(error) }));`,
      args,
    }),
    async close() {
      await send('DELETE', at).catch(() => {});
      driver.kill();
      await new Promise((resolve) => (driver.exitCode !== null ? resolve() : driver.once('exit', resolve)));
    },
  };
}
