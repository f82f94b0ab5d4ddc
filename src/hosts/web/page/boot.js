// What the story starts from, asked for in the page's head before its other scripts are read:
// the compiled module, the site's settings and art pack, and the checkpoint with its store. All
// of it waits on the network, a compiler thread or the browser's storage while the page reads
// its scripts (at 4x CPU throttling that reading took 40 ms, and IndexedDB's answer came last).
// The page (main.js) takes it as `storyLoading`, which resolves to
// [module or null, settings, files, [store or null, stored value or undefined]], or fails with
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

// What is wrong with the site's assets.json as read (a list of the art pack's file names), or "".
function filesProblem(files) {
  if (!Array.isArray(files)) return "is not a list of files";
  if (!files.every((f) => typeof f === "string" && f.length <= SETTING_LIMIT)) return "lists something that is not a file name";
  return "";
}

const storyLoading = (() => {
  const json = async (name, problem) => {
    let value;
    try {
      const r = await fetch(name);
      if (!r.ok) throw new Error("HTTP " + r.status);
      value = await r.json();
    } catch (e) {
      throw new Error(`the site's ${name} cannot be read (${e.message})`);
    }
    const wrong = problem(value);
    if (wrong) throw new Error(`the site's ${name} ${wrong}`);
    return value;
  };
  // Compiled off the page's thread; where it cannot be, the loop's loader fetches it itself.
  const compile = () => {
    const fetched = fetch("school-story.wasm");
    const compiling = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetched)
      : fetched.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    return compiling.catch(() => null);
  };
  return Promise.all([compile(), json("settings.json", settingsProblem), json("assets.json", filesProblem),
    // A maker's preview (preview.js) plays without the player's checkpoint.
    storyPreview ? [null, undefined] : checkpointOpen()]);
})();
