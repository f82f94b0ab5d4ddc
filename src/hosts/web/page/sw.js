// The service worker: every file of the build is cached at install, under a cache named by the
// build's version, and served from there, so the story loads and plays with no network after
// the first visit. A new build installs its own cache whole and deletes the old ones.
const VERSION = "__VERSION__";
const FILES = __FILES__;
const CACHE = "school-story-" + VERSION;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith("school-story-") && k !== CACHE)
      .map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  // "?trace" and the like address the same page.
  // The page is cached once, as "./": "index.html" is the same file.
  const url = new URL(event.request.url);
  const request = url.pathname.endsWith("/index.html") ? new URL("./", url).href : event.request;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
