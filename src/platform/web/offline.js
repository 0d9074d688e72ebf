// Keeping the site for use without a network: the site's service worker
// (service_worker.js) is registered once the page has loaded everything, and
// a newer build's worker, once installed, is asked to take over at once, as
// this page fetches nothing more; the next visit is then the new build's.
function takeOver(worker) {
  worker?.postMessage('take over');
}

export function keepOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register('service_worker.js').then((registration) => {
    takeOver(registration.waiting);
    registration.addEventListener('updatefound', () => {
      const worker = registration.installing;
      worker?.addEventListener('statechange', () => {
        if (worker.state === 'installed') takeOver(worker);
      });
    });
  }, (error) => console.warn(`pliv: the page is not kept for use offline: ${error.message}`));
}
