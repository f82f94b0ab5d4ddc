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
//
// A site built without an art pack (SITE_PACK false, set by the site's build) has no pack to
// fetch or store: everything of the pack's cache below is left out of its service worker.
const VERSION = "__VERSION__";
const FILES = __FILES__; // name -> its hash (hex below): the app's files, then the pack's
const CACHE = "school-story-" + VERSION;
const PACK_CACHE = "school-story:pack"; // the art pack's files by content hash, for every build
const AT_ONCE = 4; // files fetched at a time
const PACK = /^(frames|sounds|ads)\/|^layout\.txt$/; // the art pack's names in the site
const SHARE = 0.8; // of the storage the browser grants, what the pack may fill

// A file's hash as the list has it: the first 128 bits of its SHA-256, in hex.
const hex = (buffer) => Array.from(new Uint8Array(buffer, 0, 16), (b) => b.toString(16).padStart(2, "0")).join("");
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
  const names = SITE_PACK ? Object.keys(FILES).filter((name) => !PACK.test(name)) : Object.keys(FILES);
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

// The old builds' caches go, and the pack's files no build of this one has (without a pack,
// the pack's cache of an earlier build with one goes whole).
async function tidy() {
  const keys = await caches.keys();
  if (!SITE_PACK) {
    await Promise.all(keys.filter((k) => k.startsWith("school-story") && k !== CACHE).map((k) => caches.delete(k)));
    return;
  }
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

// The episode the page plays and the frames of each episode, as the page last told (none yet:
// every file counts as of the episode played).
let playing = { episode: -1, ranges: [] };
const hashNames = SITE_PACK && new Map(Object.entries(FILES).map(([name, hash]) => [packKey(hash), name]));
function episodeOf(url) {
  const m = /^frames\/(\d+)\./.exec(hashNames.get(url) || "");
  if (!m || playing.episode < 0) return playing.episode;
  const r = playing.ranges.find(([first, last]) => +m[1] >= first && +m[1] <= last);
  return r ? r[2] : playing.episode;
}

// Room for `bytes` more of the pack: files go until what the site stores fits in its share of
// the browser's grant, first those of episodes already played (the oldest stored first), then
// those of episodes further on than the next, then, unless `keepPlaying` (the background's
// fetches), the oldest of the episode played and the next. Answers whether there is room.
async function makeRoom(pack, bytes, keepPlaying) {
  const { quota } = navigator.storage && navigator.storage.estimate ? await navigator.storage.estimate() : { quota: Infinity };
  const mine = await storedBytes();
  const limit = Math.min(quota * SHARE, refusedAt);
  let usage = mine.app;
  for (const size of mine.pack.values()) usage += size;
  if (mine.app + bytes > limit) return false;
  const rank = (url) => {
    const e = episodeOf(url);
    return e < playing.episode ? 0 : e > playing.episode + 1 ? 1 : 2;
  };
  for (const pass of keepPlaying ? [0, 1] : [0, 1, 2]) {
    for (const [url, size] of mine.pack) { // oldest first
      if (usage + bytes <= limit) return true;
      if (rank(url) !== pass) continue;
      await pack.delete(url);
      mine.pack.delete(url);
      usage -= size;
    }
  }
  return usage + bytes <= limit;
}

let storing = SITE_PACK && Promise.resolve();
// What the site stored when the browser last refused to store more: the grant can be smaller
// than estimate() says (the browser's own count of the site's other data, a private window's
// fixed pool), and from then on the pack is kept within what it held then.
let refusedAt = Infinity;
const storedNow = (mine) => [...mine.pack.values()].reduce((a, b) => a + b, mine.app);

// A file of the pack stored under its hash, after what was being stored before it, so that two
// files never take the same room. Answers whether it was stored: a full store leaves it out.
function store(pack, key, hash, body, headers, keepPlaying) {
  const put = () => pack.put(key, new Response(body, { status: 200, headers }));
  return (storing = storing.then(async () => {
    try {
      if (hex(await crypto.subtle.digest("SHA-256", body)) !== hash) return false; // not this build's
      if (!(await makeRoom(pack, body.byteLength, keepPlaying))) return false;
      try {
        await put();
      } catch (e) { // refused: the quota reached after all. Files go as above, one more try
        refusedAt = Math.min(refusedAt, storedNow(await storedBytes()));
        if (!(await makeRoom(pack, body.byteLength, keepPlaying))) return false;
        await put();
      }
      (await storedBytes()).pack.set(key, body.byteLength);
      return true;
    } catch (e) {
      return false; // the quota reached again: fetched again next time
    }
  }));
}

// The page's own fetches of the pack on their way, and the background's one, which gives way.
// The link counts as free once no fetch of the page's has been on its way for QUIET ms: the
// page asks for its next picture as soon as one is decoded.
const QUIET = 300;
let pageFetches = 0, pageFetchEnded = 0, background = null;
const pageFetchDone = () => {
  pageFetches -= 1;
  pageFetchEnded = performance.now();
};
async function whenLinkFree() {
  for (;;) {
    const wait = pageFetches ? QUIET : pageFetchEnded + QUIET - performance.now();
    if (wait <= 0) return;
    await new Promise((ok) => setTimeout(ok, wait));
  }
}

// A file of the pack: from the cache under its hash, else fetched (cancelled with the page's
// request) and cached on its way to the page. A full store leaves it uncached: the page still
// gets it.
async function packFile(event, hash) {
  const pack = await caches.open(PACK_CACHE);
  const key = packKey(hash);
  const hit = await pack.match(key);
  if (hit) return hit;
  pageFetches += 1;
  if (background) background.abort(); // the page's picture first: the background's comes again
  let response;
  try {
    response = await fetch(event.request);
  } catch (e) {
    pageFetchDone();
    throw e;
  }
  if (!response.ok || response.status !== 200) { pageFetchDone(); return response; }
  const copy = response.clone();
  const body = copy.arrayBuffer();
  body.then(pageFetchDone, pageFetchDone);
  event.waitUntil(body.then((bytes) => store(pack, key, hash, bytes, copy.headers, false), () => false));
  return response;
}

// The rest of the episode played and the next, fetched one file at a time whenever the page's
// own fetches leave the link free, and stored as the page's are; how far it has gone is told to
// the pages for their sign. A new episode's list replaces the one before; a full store ends it.
let stocking = null;
async function stockUp(job) {
  const pack = await caches.open(PACK_CACHE);
  const mine = await storedBytes();
  let done = 0, told = 0;
  // `end`: the job ends, all stored or no room for more. What is stored of its files is counted
  // again then: the page's own fetches may have made room for themselves meanwhile.
  const tell = async (end) => {
    told = performance.now();
    if (end) done = job.files.filter((name) => !FILES[name] || mine.pack.has(packKey(FILES[name]))).length;
    const m = { type: "stocked", episode: job.episode, done, total: job.files.length, full: end && done < job.files.length };
    for (const client of await self.clients.matchAll({ type: "window" })) client.postMessage(m);
  };
  for (let i = 0; i < job.files.length && stocking === job;) {
    const name = job.files[i], hash = FILES[name], key = packKey(hash || "");
    if (!hash || mine.pack.has(key)) {
      done += 1;
      i += 1;
      if (performance.now() - told > 500) tell(false);
      continue;
    }
    await whenLinkFree();
    if (stocking !== job) return;
    const abort = (background = new AbortController());
    let bytes;
    try {
      const response = await fetch(new Request(new URL(name, scope).href, { signal: abort.signal }));
      if (!response.ok) throw new Error("HTTP " + response.status);
      bytes = await response.arrayBuffer();
    } catch (e) {
      if (background === abort) background = null;
      if (abort.signal.aborted) continue; // gave way to the page's own: the same file again
      if (stocking === job) stocking = null; // the link is down: asked again at the next
      return; // episode, or the next visit
    } finally {
      if (background === abort) background = null;
    }
    if (!(await store(pack, key, hash, bytes, new Headers({ "Content-Type": name.endsWith(".webp") ? "image/webp" : "image/png" }), true))) {
      tell(true); // no room for more
      if (stocking === job) stocking = null;
      return;
    }
    done += 1;
    i += 1;
    if (performance.now() - told > 500) tell(false);
  }
  if (stocking === job) { tell(true); stocking = null; }
}

if (SITE_PACK) self.addEventListener("message", (event) => {
  const m = event.data;
  if (!m || m.type !== "stock" || !Array.isArray(m.files)) return;
  playing = { episode: m.episode, ranges: m.ranges || [] };
  if (stocking && stocking.episode === m.episode) return; // already on its way
  const job = (stocking = { episode: m.episode, files: m.files });
  event.waitUntil(stockUp(job));
});

self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  const url = new URL(event.request.url);
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return;
  const name = url.pathname.slice(scope.pathname.length);
  if (SITE_PACK && PACK.test(name) && FILES[name]) {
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
