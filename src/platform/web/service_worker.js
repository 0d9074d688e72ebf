// The site's service worker: keeps every file of the site, the data set
// included, so that the page plays without a network. Each file is kept
// under its content's hash; a new build's worker differs in this list, so the
// browser installs it on the next visit, which fetches only the files that
// changed, and it drops the old ones once it takes over.
// [name, SHA-256 in hex] of every file, written in by scripts/list-web-files.mjs.
const SiteFiles = [];
const Scope = new URL(self.registration.scope);
const CacheName = `pliv ${Scope.href}`;
const Hashes = new Map(SiteFiles);

const keyOf = (name, hash) => new URL(`${name}?sha256=${hash}`, Scope).href;

function toHex(buffer) {
  return Array.from(new Uint8Array(buffer), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// The file as this build has it: from the browser's cache when that holds
// this build's bytes, else from the server; a server that has other bytes
// fails the install, and the worker before keeps serving its own build.
async function fetchChecked(name, hash) {
  for (const mode of ['default', 'reload']) {
    const response = await fetch(new URL(name, Scope), { cache: mode });
    if (!response.ok) throw new Error(`pliv: can't keep "${name}": HTTP ${response.status}`);
    const digest = toHex(await crypto.subtle.digest('SHA-256', await response.clone().arrayBuffer()));
    if (digest === hash) return response;
  }
  throw new Error(`pliv: can't keep "${name}": the server has other bytes than this build`);
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CacheName);
    for (const [name, hash] of SiteFiles) {
      const key = keyOf(name, hash);
      if (!(await cache.match(key))) await cache.put(key, await fetchChecked(name, hash));
    }
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    const kept = new Set(SiteFiles.map(([name, hash]) => keyOf(name, hash)));
    const cache = await caches.open(CacheName);
    for (const request of await cache.keys()) {
      if (!kept.has(request.url)) await cache.delete(request);
    }
  })());
});

// A page that has loaded everything asks a waiting worker to take over at
// once (offline.js), rather than when the last page of the old build closes.
self.addEventListener('message', (event) => {
  if (event.data === 'take over') self.skipWaiting();
});

// The site's own files from the cache, whatever the page's query
// (?startat=, ?at=); everything else from the network.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== Scope.origin ||
      !url.pathname.startsWith(Scope.pathname)) {
    return;
  }
  const name = url.pathname.slice(Scope.pathname.length) || 'index.html';
  const hash = Hashes.get(name);
  if (!hash) return;
  event.respondWith(caches.open(CacheName)
    .then((cache) => cache.match(keyOf(name, hash)))
    .then((kept) => kept ?? fetch(event.request)));
});
