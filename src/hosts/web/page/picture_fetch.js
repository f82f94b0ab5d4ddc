// The art pack's pictures fetched along the story: the story's loop says which it wants, most
// urgent first (the module's picture plan), and this fetches them in that order, a few at a time
// (on a phone's link each request waits a round trip, and many at once only share it), cancels a
// fetch the story can no longer reach, and keeps what it decoded in the picture cache. A picture
// that is broken (missing, cut short, past the limits) is said once and not asked for again; one
// the link failed to bring may be asked for again.
"use strict";

var AT_ONCE = 2; // requests in flight
var GUESS = 540 * 960 * 4; // a picture's decoded bytes before one is seen
var FRAME_MS = 1000 / 24; // a play segment's frame

function pictureFetcher(base, cache, reply) {
  let queue = []; // [name, file], most urgent first
  const flying = new Map(); // name -> AbortController
  const broken = new Set();
  let typical = GUESS;
  // What a picture takes to come, from asking to decoded (ms): none known before the first.
  let playing = false, latency = 0;

  function pump() {
    // While a segment plays, a picture started now is in time only for a frame as far ahead as
    // a picture takes to come: the frames before it would be passed, and their fetches wasted.
    const lead = playing ? Math.min(Math.max(0, queue.length - 1), Math.ceil(latency / FRAME_MS)) : 0;
    while (flying.size < AT_ONCE) {
      const next = queue.find(([name], i) => i >= lead && !flying.has(name) && !cache.has(name) && !broken.has(name));
      if (!next || !cache.room(typical * (flying.size + 1))) return;
      fetchOne(next[0], next[1], false);
    }
  }

  function fetchOne(name, file, pin) {
    const abort = new AbortController();
    const asked = performance.now();
    flying.set(name, abort);
    // Checked against the art pack's limits before it is decoded (picture_check.js).
    fetch(new URL(file, base), { signal: abort.signal })
      .then((r) => (r.ok ? checkedPicture(r) : Promise.reject(new Error("HTTP " + r.status))))
      .then((blob) => createImageBitmap(blob))
      .then((bitmap) => {
        flying.delete(name);
        if (abort.signal.aborted) { bitmap.close(); return; }
        typical = bitmap.width * bitmap.height * 4;
        latency = 0.8 * latency + 0.2 * (performance.now() - asked);
        cache.set(name, bitmap, pin);
        reply(message("loaded", name));
      }, (e) => {
        flying.delete(name);
        // No longer wanted, or handed over. It would have come later than this, if at all.
        if (abort.signal.aborted) { latency = Math.max(latency, performance.now() - asked); return; }
        // The link, not the picture: asked for again when the story next wants it.
        if (e instanceof TypeError) {
          queue = queue.filter(([n]) => n !== name);
          reply(message("dropped", name));
        } else {
          broken.add(name);
          reply(message("broken", name, String((e && e.message) || e)));
        }
      })
      .finally(pump);
  }

  return {
    // The pictures the story wants, [name, file] each, most urgent first; whether a segment plays.
    want(list, segment) {
      queue = list;
      playing = segment;
      const names = new Set(list.map(([name]) => name));
      cache.want(names);
      for (const [name, abort] of flying) {
        if (!names.has(name) && !abort.pinned) { abort.abort(); flying.delete(name); reply(message("dropped", name)); }
      }
      pump();
    },
    // Frame 1's picture, fetched by the page as it was read (boot.js): `bitmap` undefined while
    // it comes (it is not asked for again meanwhile, nor cancelled), then the picture decoded,
    // or null where the page could not fetch or read it (it may be asked for again). Kept as a
    // fetched one is, not for good.
    given(name, bitmap) {
      if (bitmap === undefined) {
        if (!cache.has(name) && !flying.has(name)) {
          const waiting = new AbortController();
          waiting.pinned = true;
          flying.set(name, waiting);
        }
        return;
      }
      flying.delete(name);
      if (bitmap) {
        cache.set(name, bitmap, false);
        reply(message("loaded", name));
      } else {
        reply(message("dropped", name));
      }
      pump();
    },
    // A picture kept for good (the ads'), fetched at once.
    pin(name, file) {
      if (cache.has(name) || flying.has(name)) return;
      fetchOne(name, file, true);
      flying.get(name).pinned = true;
    },
  };
}
