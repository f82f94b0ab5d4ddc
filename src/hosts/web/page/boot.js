// What the story starts from, asked for in the page's head before its other scripts are read:
// the compiled module, the site's settings and art pack, and the checkpoint with its store. All
// of it waits on the network, a compiler thread or the browser's storage while the page reads
// its scripts (at 4x CPU throttling that reading took 40 ms, and IndexedDB's answer came last).
// The page (main.js) takes it as `storyLoading`, which resolves to
// [module, settings, files, [store or null, stored value or undefined]], or fails with
// what to tell the player (a site's file that cannot be read, or is not what the build writes).
"use strict";

// The settings go to the module as strings on its stack, which a long one overruns: each name
// and value is checked here first (host names are at most 253 characters, ad unit identifiers
// 38).
const SETTING_LIMIT = 4096;

// What is wrong with the site's settings.json as read (an object of names to text), or "".
function settingsProblem(settings) {
  if (settings === null || typeof settings !== "object" || Array.isArray(settings)) return "is not a set of named settings";
  for (const [name, value] of Object.entries(settings)) {
    const shown = JSON.stringify(name.slice(0, 40));
    if (typeof value !== "string") return `gives ${shown} as ${Array.isArray(value) ? "a list" : value === null ? "null" : typeof value}, not as text`;
    if (name.length > SETTING_LIMIT || value.length > SETTING_LIMIT) return `has ${shown} longer than ${SETTING_LIMIT} characters`;
    if (name.includes("\0") || value.includes("\0")) return `has a NUL in ${shown}`;
  }
  return "";
}

// A file of the start that nothing more arrives of in this long (the server accepts the request
// and never answers, or stops halfway) fails: a silence is bounded, not the whole transfer, so
// that a slow link is waited for however long the module takes on it. On a slow phone link
// (1.6 Mbps, 150 ms round trips) the module's headers came after 0.2 s and its pieces then at
// most 28 ms apart (docs/web.md); 8 s also covers a phone's radio waking and a lost connection
// attempt sent again twice (after 1 s, then 2 s more).
const START_SILENCE_MS = 8000;

// `read(response)` of the file `name`, failing once nothing has arrived of it for
// START_SILENCE_MS, with an Error that says so.
async function startRead(name, read) {
  const abort = new AbortController();
  let timer = 0, silent = false;
  const heard = () => {
    clearTimeout(timer);
    timer = setTimeout(() => { silent = true; abort.abort(); }, START_SILENCE_MS);
  };
  heard();
  try {
    const r = await fetch(name, { signal: abort.signal });
    heard();
    const body = r.body && r.body.pipeThrough(new TransformStream({
      transform(piece, out) { heard(); out.enqueue(piece); },
      flush() { clearTimeout(timer); },
    }));
    return await read(new Response(body, { status: r.status, statusText: r.statusText, headers: r.headers }));
  } catch (e) {
    throw silent ? new Error(`nothing arrived for ${START_SILENCE_MS / 1000} s`) : e;
  } finally {
    clearTimeout(timer);
  }
}

// Frame 1's own picture, where the site's art pack has one (the site's build names its file in
// the page's first-picture element): asked for now, beside the module, so that it can be on
// screen within the title sequence's first second rather than after the module has come and
// the story's first plan has asked for it, when frame 1 has long passed. It is handed to the
// renderer (handover.js), which keeps it and draws it for frame 1, or as the stand-in for the
// title frames after it whose own pictures are still on their way. Not asked for where the
// story does not open on frame 1: a checkpoint stored, or a maker's preview.
// It is decoded here as it arrives, checked against the art pack's limits first
// (picture_check.js), so that the renderer holds it from its start.
// `firstPicture`: null, or { name, held: the picture decoded (an ImageBitmap) once it is, else
// null, bitmap: a promise of it, or of null where it could not be fetched or read }. Always null
// on a site built without an art pack (SITE_PACK false), which has no picture of frame 1 to fetch.
const firstPicture = SITE_PACK ? (() => {
  let file = null;
  const element = document.getElementById("first-picture");
  try { file = element ? JSON.parse(element.textContent) : null; } catch (e) { /* none */ }
  if (element) element.remove();
  if (typeof file !== "string" || (SITE_PREVIEW && storyPreview)) return null;
  try { if (localStorage.getItem(CHECKPOINT_HINT) !== null) return null; } catch (e) { /* nothing stored either */ }
  const first = { name: "frames/0001.png", held: null };
  first.bitmap = fetch(file).then((r) => (r.ok ? checkedPicture(r) : null))
    .then((blob) => blob && createImageBitmap(blob))
    .then((bitmap) => { first.held = bitmap; return bitmap; }, () => null);
  return first;
})() : null;

const storyLoading = (() => {
  // What is wrong with the site's assets.json as read (a list of the art pack's file names), or "".
  const filesProblem = (files) => {
    if (!Array.isArray(files)) return "is not a list of files";
    if (!files.every((f) => typeof f === "string" && f.length <= SETTING_LIMIT)) return "lists something that is not a file name";
    return "";
  };
  const json = async (name, problem) => {
    let value;
    try {
      value = await startRead(name, (r) => {
        if (!r.ok) throw new Error("HTTP " + r.status);
        return r.json();
      });
    } catch (e) {
      throw new Error(`the site's ${name} cannot be read (${e.message})`);
    }
    const wrong = problem(value);
    if (wrong) throw new Error(`the site's ${name} ${wrong}`);
    return value;
  };
  // Compiled off the page's thread as it arrives, or from its bytes where the server does not
  // say it is WebAssembly (compileStreaming refuses it then). One that cannot be compiled, or
  // does not arrive, fails the start, which says why.
  const compile = () => startRead("school-story.wasm", (r) => {
    if (!r.ok) throw new Error("HTTP " + r.status);
    const typed = /^application\/wasm\b/i.test(r.headers.get("Content-Type") || "");
    return WebAssembly.compileStreaming && typed ? WebAssembly.compileStreaming(r)
      : r.arrayBuffer().then((b) => WebAssembly.compile(b));
  }).catch((e) => { throw new Error(`the story's module cannot be read (${(e && e.message) || e})`); });
  return Promise.all([compile(), json("settings.json", settingsProblem),
    // The art pack's files; a site built without one has no pack, and no assets.json.
    SITE_PACK ? json("assets.json", filesProblem) : [],
    // A maker's preview (preview.js) plays without the player's checkpoint.
    SITE_PREVIEW && storyPreview ? [null, undefined] : checkpointOpen()]);
})();
