// The page's test interface, with ?trace only: `window.schoolStory` holds the trace lines and
// what the headless mode would print (state, stage, targets), the pictures drawn, and `ready`;
// console notes ("school-story: shown", "school-story: stored N", ...) tell what a test cannot
// ask for without a script call of its own (which would count as a user gesture, or be work on
// the page's thread while it starts).
"use strict";

function pageTestInterface(tracing, stage) {
  let resolveReady;
  const api = { trace: [], draws: [], drawnFrames: [], drawnArt: [], drawnDecoded: [], tapToDraw: [], ready: new Promise((r) => { resolveReady = r; }) };
  let mirror = { state: "", stage: "", targets: {}, memory: 0 };
  if (tracing) {
    window.schoolStory = api;
    api.state = () => mirror.state;
    api.stage = () => mirror.stage;
    api.memory = () => mirror.memory;
    // In the page's CSS pixels, where a touch would land.
    api.targets = () => {
      const c = stage.getBoundingClientRect();
      const t = structuredClone(mirror.targets);
      for (const k of Object.keys(t)) { t[k][0] += c.left; t[k][1] += c.top; }
      return t;
    };
  }
  return {
    note(text) { if (tracing) console.debug("school-story: " + text); },
    // The trace lines since the last, and what the headless mode would print now.
    traced(lines, now) {
      for (const line of lines) api.trace.push(line);
      mirror = now;
    },
    // Pictures drawn, each [ms since the epoch, touch end or null, frame, art, decoded]: art the
    // frame whose pack picture it drew (its own or a stand-in), 0 for the storyboard art;
    // decoded the most bytes of decoded pictures the renderer held since the picture before.
    drawn(list) {
      if (!tracing) return;
      for (const [when, touch, frame, art, decoded] of list) {
        const at = when - performance.timeOrigin;
        api.draws.push(at);
        api.drawnFrames.push(frame);
        api.drawnArt.push(art);
        api.drawnDecoded.push(decoded);
        if (touch !== null) api.tapToDraw.push(at - touch);
      }
    },
    ready() { resolveReady(); },
    // What a story given up told (its workers failed before it ran there): the story that
    // starts on the page instead tells it all again.
    forget() {
      api.trace.length = api.draws.length = api.drawnFrames.length = api.drawnArt.length = api.drawnDecoded.length = api.tapToDraw.length = 0;
      mirror = { state: "", stage: "", targets: {}, memory: 0 };
    },
  };
}
