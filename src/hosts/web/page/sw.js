// The service worker: every file of the build is cached at install, under a cache named by the
// build's version, and served from there, so the story loads and plays with no network after
// the first visit. A new build installs its own cache whole and deletes the old ones.
//
// Each file is checked against the build's own hash before the cache takes it. It is asked for
// first as the HTTP cache holds it, revalidated with the server: on a first visit the page has
// just fetched it, so the server answers "not modified" and the site crosses the link once.
// From a server that sends old dates and no Cache-Control (as many static hosts do), that can
// still hand the new build the old one's file; so a file that differs is fetched again past the
// HTTP cache, and one that still differs (a cache or proxy in between, a site half uploaded)
// fails the install, and the version before goes on serving until the next try.
const VERSION = "__VERSION__";
const FILES = __FILES__; // name -> its SHA-256, in hex
const CACHE = "school-story-" + VERSION;
const AT_ONCE = 4; // files fetched at a time

const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");

// The file as `mode` fetches it, if it is this build's; null if it is another's.
async function fetchChecked(name, mode) {
  const response = await fetch(new Request(name, { cache: mode }));
  if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
  const body = await response.arrayBuffer();
  if (hex(await crypto.subtle.digest("SHA-256", body)) !== FILES[name]) return null;
  return { body, headers: response.headers };
}

async function fill() {
  const cache = await caches.open(CACHE);
  const names = Object.keys(FILES);
  let next = 0;
  const fetcher = async () => {
    while (next < names.length) {
      const name = names[next++];
      const got = (await fetchChecked(name, "no-cache")) || (await fetchChecked(name, "reload"));
      if (!got) throw new Error(`${name} is not the file of this build`);
      await cache.put(name, new Response(got.body, { status: 200, headers: got.headers }));
    }
  };
  try {
    await Promise.all(Array.from({ length: AT_ONCE }, fetcher));
  } catch (e) {
    await caches.delete(CACHE);
    console.warn(`school-story: warning: version ${VERSION} of the site is not installed: ${e.message}`);
    throw e;
  }
}

self.addEventListener("install", (event) => {
  event.waitUntil(fill().then(() => self.skipWaiting()));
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
