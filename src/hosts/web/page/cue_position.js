// Where a cued sound is by now, for a cue that starts late (the audio locked until a tap, a
// hidden page, a sound still on its way): as the window plays a cue, from `from` seconds of its
// `dur` and again from `from` for each of its `loops` (1000 and more: for good), nothing at all
// from past its end. `elapsed`: the seconds since the cue. Answers null once it has played out,
// else `offset`, where to play from; `secondsLeft`, how long it still plays (Infinity: for
// good), counted over the plays already done, so that a sound resumed in its third play of four
// stops at the end of its fourth, not a whole three plays after where it resumed; and
// `playsDone`, the plays it has finished.
"use strict";

function cuePosition(dur, from, loops, elapsed) {
  const span = dur - from;
  const total = loops >= 1000 ? Infinity : span * (Math.max(loops, 0) + 1);
  if (!(span > 0) || elapsed >= total) return null;
  const offset = loops > 0 ? from + (elapsed % span) : from + elapsed;
  return { offset, secondsLeft: total - elapsed, playsDone: loops > 0 ? Math.floor(elapsed / span) : 0 };
}
