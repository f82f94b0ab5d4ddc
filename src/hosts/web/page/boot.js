// What the story starts from, asked for in the page's head before its other scripts are read:
// the compiled module, the site's settings and art pack, and the checkpoint with its store. All
// of it waits on the network, a compiler thread or the browser's storage while the page reads
// its scripts (at 4x CPU throttling that reading took 40 ms, and IndexedDB's answer came last).
// The page (main.js) takes it as `storyLoading`, which resolves to
// [module or null, settings, files, [store or null, stored value or undefined]].
"use strict";

const storyLoading = (() => {
  const json = async (name, fallback) => {
    try { const r = await fetch(name); return r.ok ? await r.json() : fallback; } catch (e) { return fallback; }
  };
  // Compiled off the page's thread; where it cannot be, the loop's loader fetches it itself.
  const compile = () => {
    const fetched = fetch("school-story.wasm");
    const compiling = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetched)
      : fetched.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    return compiling.catch(() => null);
  };
  return Promise.all([compile(), json("settings.json", {}), json("assets.json", []), checkpointOpen()]);
})();
