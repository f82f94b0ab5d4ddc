// The service worker: the app's own files are cached at install, under a cache named by the
// build's version, and served from there, so the story loads and plays with no network after
// the first visit, with the storyboard's art where the pack's pictures are not cached yet. A
// new build installs its own cache whole and deletes the old ones.
//
// The art pack is not cached at install (thousands of files, gigabytes: a first visit on a
// phone's link would never finish, and would hold back the app's own files): each of its files
// is cached as the page fetches it, in one cache for every build, under its content hash, so a
// new build fetches only the pack's files that changed. That cache is bounded by the storage the
// browser grants (navigator.storage.estimate()): past it the oldest pictures go first.
//
// Each app file is checked against the build's own hash before the cache takes it. It is asked for
// first as the HTTP cache holds it, revalidated with the server: on a first visit the page has
// just fetched it, so the server answers "not modified" and the site crosses the link once.
// From a server that sends old dates and no Cache-Control (as many static hosts do), that can
// still hand the new build the old one's file; so a file that differs is fetched again past the
// HTTP cache, and one that still differs (a cache or proxy in between, a site half uploaded)
// fails the install, and the version before goes on serving until the next try.
const VERSION = "__VERSION__";
const FILES = __FILES__; // name -> its SHA-256, in hex: the app's files, then the pack's
const CACHE = "school-story-" + VERSION;
const PACK_CACHE = "school-story:pack"; // the art pack's files by content hash, for every build
const AT_ONCE = 4; // files fetched at a time
const PACK = /^(frames|sounds|ads)\/|^layout\.txt$/; // the art pack's names in the site
const SHARE = 0.8; // of the storage the browser grants, what the pack may fill

const hex = (buffer) => Array.from(new Uint8Array(buffer), (b) => b.toString(16).padStart(2, "0")).join("");
const scope = new URL(self.registration ? self.registration.scope : self.location.href);
const packKey = (hash) => new URL("pack-cache/" + hash, scope).href;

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
  const names = Object.keys(FILES).filter((name) => !PACK.test(name));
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

// The old builds' caches go, and the pack's files no build of this one has.
async function tidy() {
  const keys = await caches.keys();
  await Promise.all(keys.filter((k) => k.startsWith("school-story-") && k !== CACHE && k !== PACK_CACHE)
    .map((k) => caches.delete(k)));
  if (!(await caches.has(PACK_CACHE))) return;
  const hashes = new Set(Object.entries(FILES).filter(([name]) => PACK.test(name)).map(([, hash]) => packKey(hash)));
  const pack = await caches.open(PACK_CACHE);
  for (const request of await pack.keys()) if (!hashes.has(request.url)) await pack.delete(request);
}

self.addEventListener("activate", (event) => {
  event.waitUntil(tidy().then(() => self.clients.claim()));
});

// What the site stores, counted here once a start (the browser's own count lags behind what was
// just put): the app's cache and the pack's, each entry's bytes, the pack's oldest first.
let stored = null;
async function storedBytes() {
  if (stored) return stored;
  const sizes = async (name) => {
    const cache = await caches.open(name), list = new Map();
    for (const request of await cache.keys()) list.set(request.url, (await (await cache.match(request)).blob()).size);
    return list;
  };
  const app = [...(await sizes(CACHE)).values()].reduce((a, b) => a + b, 0);
  stored = { app, pack: await sizes(PACK_CACHE) };
  return stored;
}

// Room for `bytes` more of the pack: the oldest of its files go until what the site stores fits
// in its share of the browser's grant. Answers whether there is room at all.
async function makeRoom(pack, bytes) {
  if (!navigator.storage || !navigator.storage.estimate) return true;
  const { quota } = await navigator.storage.estimate();
  const limit = quota * SHARE, mine = await storedBytes();
  let usage = mine.app;
  for (const size of mine.pack.values()) usage += size;
  if (mine.app + bytes > limit) return false;
  for (const [url, size] of mine.pack) { // oldest first
    if (usage + bytes <= limit) break;
    await pack.delete(url);
    mine.pack.delete(url);
    usage -= size;
  }
  return usage + bytes <= limit;
}

let storing = Promise.resolve();

// A file of the pack: from the cache under its hash, else fetched (cancelled with the page's
// request) and cached on its way to the page. A full store leaves it uncached: the page still
// gets it.
async function packFile(event, hash) {
  const pack = await caches.open(PACK_CACHE);
  const key = packKey(hash);
  const hit = await pack.match(key);
  if (hit) return hit;
  const response = await fetch(event.request);
  if (!response.ok || response.status !== 200) return response;
  const copy = response.clone();
  // One at a time, so that two pictures never take the same room.
  event.waitUntil(storing = storing.then(async () => {
    try {
      const body = await copy.arrayBuffer();
      if (hex(await crypto.subtle.digest("SHA-256", body)) !== hash) return; // not this build's
      if (!(await makeRoom(pack, body.byteLength))) return;
      const put = () => pack.put(key, new Response(body, { status: 200, headers: copy.headers }));
      try {
        await put();
      } catch (e) { // the quota reached after all (another site's data grew): the oldest go, one more try
        if (!(await makeRoom(pack, body.byteLength * 2))) return;
        await put();
      }
      (await storedBytes()).pack.set(key, body.byteLength);
    } catch (e) { /* cut short on its way: fetched again next time */ }
  }));
  return response;
}

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  const url = new URL(event.request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length);
  if (PACK.test(name) && FILES[name]) {
    event.respondWith(packFile(event, FILES[name]));
    return;
  }
  // "?trace" and the like address the same page, which is cached once, as "./": "index.html" is
  // the same file. Looked up by its exact name, which stays quick however many files the site has.
  const key = name === "" || name === "index.html" ? "./" : name;
  if (!(key in FILES)) return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(new URL(key, scope).href))
    .then((hit) => hit || fetch(event.request)));
});
