// Where a late cue is by now (page/cue_position.js), the sums the page's sounds and tracks both
// start from: a cue that waited for the audio's unlock, a hidden page or its file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { runInNewContext } from "node:vm";

const source = readFileSync(new URL("../../src/hosts/web/page/cue_position.js", import.meta.url), "utf8");
const cuePosition = runInNewContext(source + "\ncuePosition;");

test("a late cue plays on from where it would be, and for what is left of its plays", () => {
  // [duration, from, loops, seconds since the cue] -> [offset, seconds left, plays done] or null
  const cases = [
    [[10, 0, 0, 0], [0, 10, 0]],
    [[10, 2, 0, 3], [5, 5, 0]], // once, from 2 s: at 5 s, 5 s to go
    [[10, 0, 0, 10], null], // played out
    [[10, 2, 3, 0], [2, 32, 0]], // four plays of 8 s from 2 s
    // Resumed in its third play: 2.5 s into it, and only the rest of the third and the fourth
    // to go (not four plays from there).
    [[10, 2, 3, 18.5], [4.5, 13.5, 2]],
    [[10, 2, 3, 31.75], [9.75, 0.25, 3]],
    [[10, 2, 3, 32], null],
    [[10, 2, 1000, 1e6 + 1], [2 + ((1e6 + 1) % 8), Infinity, Math.floor((1e6 + 1) / 8)]], // for good
    [[10, 10, 0, 0], null], // from its end: nothing, as the window plays it
    [[10, 10, 5000, 0], null],
  ];
  for (const [[dur, from, loops, elapsed], want] of cases) {
    const got = cuePosition(dur, from, loops, elapsed);
    assert.deepEqual(got && [got.offset, got.secondsLeft, got.playsDone], want, `${dur} ${from} ${loops} ${elapsed}`);
  }
});
