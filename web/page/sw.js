// The service worker: keeps the page and every file it loads, so that the game reloads and plays
// with no network, and installs as an app. The build fills in `build`: its version and the files.

const build = null;
const cachePrefix = 'ostavel-';
const cacheName = cachePrefix + build.version;
// How long a reload waits for the server before it plays what it kept.
const networkPatienceMs = 3000;

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(cacheName)
      .then((cache) => cache.addAll(build.files))
      .then(() => self.skipWaiting()),
  );
});

// A new build's files replace the old ones; the page that is open has all it needs already.
self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) =>
        Promise.all(
          names
            .filter((name) => name.startsWith(cachePrefix) && name !== cacheName)
            .map((name) => caches.delete(name)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

// The page itself from the server when it answers, so that a new build shows at once; what was
// kept when it does not.
async function page(request) {
  const cache = await caches.open(cacheName);
  try {
    const response = await Promise.race([
      fetch(request),
      new Promise((resolve, reject) =>
        setTimeout(() => reject(new Error('no answer')), networkPatienceMs),
      ),
    ]);
    if (response.ok) return response;
  } catch {
    // No network, or no server: the kept page follows.
  }
  return (await cache.match('./')) ?? Response.error();
}

// Every other file has its content in its name: what was kept is what the server would send.
async function file(request) {
  const kept = await caches.match(request, { cacheName });
  return kept ?? fetch(request);
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(request.mode === 'navigate' ? page(request) : file(request));
});
