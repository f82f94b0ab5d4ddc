// The renderer's decoded pictures, bounded in bytes: a phone-sized picture is 2 MB decoded, and
// the pack holds thousands. A picture the story still wants (the frame on screen first) or one
// pinned (the ads') stays; past the bound the longest unused of the rest goes, and its bitmap
// is closed at once, not left to the collector.
"use strict";

var PICTURE_BUDGET = 48 * 1024 * 1024; // decoded bytes: about 23 phone-sized pictures

function pictureCache(budget, dropped) {
  const held = new Map(); // name -> { bitmap, bytes }, oldest use first
  let bytes = 0, wanted = new Set();
  let peak = 0; // the most bytes held once trimmed, since last asked
  const pinned = new Set();
  const size = (b) => b.width * b.height * 4;

  function drop(name) {
    const e = held.get(name);
    held.delete(name);
    bytes -= e.bytes;
    e.bitmap.close();
    dropped(name);
  }
  function trim() {
    for (const name of [...held.keys()]) {
      if (bytes <= budget) return;
      if (!wanted.has(name) && !pinned.has(name)) drop(name);
    }
  }
  return {
    get(name) {
      const e = held.get(name);
      if (!e) return undefined;
      held.delete(name); // the latest use last
      held.set(name, e);
      return e.bitmap;
    },
    has: (name) => held.has(name),
    set(name, bitmap, pin) {
      if (held.has(name)) drop(name);
      if (pin) pinned.add(name);
      held.set(name, { bitmap, bytes: size(bitmap) });
      bytes += size(bitmap);
      trim();
      peak = Math.max(peak, bytes);
    },
    // What the story wants now: kept past the bound, the rest may go.
    want(names) { wanted = new Set(names); trim(); },
    // Whether a picture of about `more` bytes fits beside what is wanted and pinned.
    room(more) {
      let kept = 0;
      for (const [name, e] of held) if (wanted.has(name) || pinned.has(name)) kept += e.bytes;
      return kept + more <= budget;
    },
    bytes: () => bytes,
    // The most bytes held (once trimmed) since the last call.
    peak() { const p = Math.max(peak, bytes); peak = bytes; return p; },
  };
}
