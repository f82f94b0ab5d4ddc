// Every message between the page and its two workers (the story's loop, story.js; the renderer,
// render.js), declared once: its type, its fields, who sends it and who takes it. A message is
// { type, ...fields }; each receiver dispatches through a table of handlers made with
// `messageReceiver`, which must handle exactly the types this table sends it. Where the loop or
// the renderer runs on the page (where no canvas can go to a worker, or its workers failed), the
// same messages are calls on it.
//
// The site's build puts this file first in the scripts the page and both workers share
// (handover.js makes each worker from them and its own), so that all three read the same table.
"use strict";

// type: [sender, receiver, fields, what it means]. Points are in CSS pixels of the stage, times
// in performance.now() milliseconds of the page.
var MESSAGES = {
  // The page to the story's loop.
  start: ["page", "loop", ["module", "settings", "files", "kind", "value", "trace", "frames", "size", "hidden", "muted", "preview", "base", "shownAt", "held"],
    "start the story: the compiled module, the site's settings and art pack's files, the stored value (kind 0 nothing, 1 null, 2 a whole number, 3 other), ?trace, ?frames, the stage's [width, height, dpr], whether the page is hidden, the sound switch's setting, under a maker's preview its story (preview.js; else null), the page's address, which the art pack's names are relative to, and when frame 1 went up as the page was read (first_frames.js; else null), where the story's clock starts; held: the art pack's pictures the renderer holds from its start (frame 1's, fetched as the page was read)"],
  pointer: ["page", "loop", ["phase", "x", "y", "touch"], "a pointer went down (0), moved (1), up (2) or was cancelled (3); touch: its time, for the figures"],
  tap: ["page", "loop", ["name"], "an accessible button tapped what it names"],
  key: ["page", "loop", [], "a key press or the back gesture: the story ends"],
  hidden: ["page", "loop", [], "the page is hidden: the story stands still"],
  visible: ["page", "loop", [], "the page is shown again"],
  resize: ["page", "loop", ["width", "height", "dpr"], "the stage's size"],
  synthesise: ["page", "loop", ["asset"], "the module's samples of a sound asset, please"],
  connect: ["page", "loop", ["family", "setPx", "port", "origin"], "the worker's first message: the font text is measured in, its end of the channel to the renderer, and the page's performance.timeOrigin"],
  // The page to the renderer.
  setUp: ["page", "renderer", ["canvas", "family", "setPx", "size", "base", "port", "first"], "the worker's first message: its canvas, fonts, device size, the page's address, its end of the channel to the loop, and the name of frame 1's picture the page is fetching (boot.js), or null"],
  // The story's loop to the renderer.
  view: ["loop", "renderer", ["width", "height", "x", "y", "w", "h", "scale"], "the canvas's size in device pixels, and the picture's place and scale in it"],
  picture: ["loop", "renderer", ["ops", "texts", "touch", "frame"], "a whole picture: drawing commands and their texts; with ?trace, the touch it answers and its frame"],
  // The renderer to the page.
  ready: ["renderer", "page", [], "the worker's canvas and fonts are set up"],
  shown: ["renderer", "page", [], "the first picture is drawn"],
  drawn: ["renderer", "page", ["list"], "with ?trace, pictures drawn: [ms since the epoch, touch or null, frame, art, decoded] each; art: the frame whose picture it drew (its own or a stand-in), 0 for the storyboard art; decoded: the most bytes of decoded pictures held since the picture before"],
  // The story's loop to the page.
  started: ["loop", "page", ["problem"], "the story runs (problem \"\") or cannot, and why"],
  traced: ["loop", "page", ["lines", "mirror"], "with ?trace, trace lines since the last and { state, stage, targets, memory }"],
  describe: ["loop", "page", ["text", "controls"], "the live region's text and what a press can reach, [{ name, label, rect }]"],
  soundPlay: ["loop", "page", ["handle", "asset", "startMs", "loops"], "start a cued sound"],
  soundStop: ["loop", "page", ["handle"], "stop one sound"],
  soundStopAll: ["loop", "page", [], "stop every sound"],
  soundMuted: ["loop", "page", ["muted"], "the sound switch: every sound muted or not (the page keeps the setting)"],
  synthesised: ["loop", "page", ["asset", "samples", "rate"], "the module's samples of an asset (none: silence)"],
  store: ["loop", "page", ["value"], "save the checkpoint"],
  open: ["loop", "page", ["url"], "open a link in a new window"],
  log: ["loop", "page", ["kind", "text"], "a line for the console (kind 1: a warning)"],
  ended: ["loop", "page", ["next"], "the story has ended; where the next launch opens it (\"Next time: Episode 6 of 16\")"],
};
// The art pack's messages: its pictures fetched, held and let go, frame 1's fetched as the page
// is read, and its files stored for offline play. A site built without an art pack has no pack
// to fetch, and leaves them out (SITE_PACK, set by the site's build).
if (SITE_PACK) {
  Object.assign(MESSAGES, {
    // The page to the renderer.
    firstPicture: ["page", "renderer", ["name", "bitmap"], "frame 1's picture the page fetched (boot.js): decoded, or null where it could not be fetched or read"],
    // The story's loop to the renderer.
    load: ["loop", "renderer", ["name", "file"], "fetch a picture of the art pack from its file (a PNG or a packed pack's WebP) and keep it for good (the ads')"],
    want: ["loop", "renderer", ["pictures", "playing"], "the frames' pictures the story can reach next, [name, file] each, most urgent first, and whether a segment plays: fetch them in that order, cancel the rest"],
    // The renderer to the story's loop.
    loaded: ["renderer", "loop", ["name"], "a picture arrived and can be drawn"],
    broken: ["renderer", "loop", ["name", "problem"], "a picture cannot be read, or lies past the art pack's limits, and why"],
    dropped: ["renderer", "loop", ["name"], "a picture is no longer held (let go past the budget, cancelled, or its link failed): it may be wanted again"],
    // The story's loop to the page.
    stock: ["loop", "page", ["episode", "ranges", "files"], "the episode being played changed: the frames of each episode ([first, last, episode] each) and the art pack's files to store for offline play, this episode's from the frame on screen, then the rest of it, then the next episode's"],
  });
}
// A maker's preview's (preview.js), only in the makers' build of the site (SITE_PREVIEW).
if (SITE_PREVIEW) {
  Object.assign(MESSAGES, {
    previewAt: ["loop", "page", ["frame", "playing"], "under a maker's preview, the frame the story is on, at each change"],
  });
}

// A message of `type` with its fields in the table's order.
function message(type, ...values) {
  const m = { type };
  MESSAGES[type][2].forEach((field, i) => { m[field] = values[i]; });
  return m;
}

// A dispatcher for `receiver` ("page", "loop" or "renderer") through `handlers`, one per type
// the table sends it; a handler gets the message and answers what a call on the page answers.
function messageReceiver(receiver, handlers) {
  for (const [type, [, to]] of Object.entries(MESSAGES)) {
    if ((to === receiver) !== (type in handlers)) throw new Error(`school-story: ${receiver} and the message table differ on ${type}`);
  }
  return (m) => {
    const handle = handlers[m.type];
    if (!handle) { console.warn(`school-story: warning: ${receiver} got a message it does not take: ${m.type}`); return undefined; }
    return handle(m);
  };
}
