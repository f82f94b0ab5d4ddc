// The page's first pictures, drawn as soon as the page is read, before its module and workers
// have started: frame 1 of a first launch and the title sequence's next frames, painted at
// build time by the web module's own session and painter (story-first-frames) as the same
// drawing commands the renderer draws, in picture units, which the site's build puts in the
// page's first-frames element. Each goes up at its frame's deadline
// from frame 1, on a canvas over the stage, until the story's renderer draws its own first
// picture; the story's clock starts when frame 1 went up, so that the loop carries on at the
// frame then due. Not drawn where the story may not open on frame 1 as a first launch does: a
// checkpoint stored (CHECKPOINT_HINT, which checkpoint.js keeps in local storage beside it;
// the database stays the truth), a maker's preview, ?frames, the sound switched off (the pictures show it
// on), or a site whose art pack draws the title sequence.
//
// `firstFrames`: null where nothing is drawn, else { at: performance.now() as frame 1 was
// drawn, hidden(): whether the page has been hidden since, onScreen: a promise resolved once frame 1 has reached the screen, drawn: [ms since
// the epoch, null, frame, 0] each, tell(list => ...): the pictures drawn so far and from now
// on, stop(): no more frames, and the canvas taken down at the display's next frame }.
"use strict";

// The font text is measured and set in, and the one size it is set at (then scaled).
const PAGE_FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif';
const PAGE_FONT_PX = 100;

const firstFrames = (() => {
  const params = new URLSearchParams(location.search);
  const element = document.getElementById("first-frames");
  let skip = (SITE_PREVIEW && !!storyPreview) || params.has("frames") || document.hidden;
  try {
    // "school-story:sound" is audio.js's SOUND_SETTING.
    skip = skip || localStorage.getItem(CHECKPOINT_HINT) !== null || localStorage.getItem("school-story:sound") === "off";
  } catch (e) { /* no storage: nothing can be stored either */ }
  let data = null;
  try { data = skip ? null : JSON.parse(element.textContent); } catch (e) { /* none */ }
  element.remove();
  if (!data) return null;

  const stage = document.getElementById("stage");
  const canvas = document.createElement("canvas");
  canvas.className = "picture";
  canvas.setAttribute("aria-hidden", "true");
  stage.insertBefore(canvas, document.getElementById("controls"));
  // The stage's size as the story's loop will take it (input.js), and the picture fitted in it
  // as the module fits it (fitPicture in src/player/placement.cpp).
  const r = stage.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
  const W = Math.max(1, Math.round(r.width * dpr)), H = Math.max(1, Math.round(r.height * dpr));
  const scale = Math.max(Math.min(W / data.width, H / data.height), 1e-3);
  const w = Math.round(data.width * scale), h = Math.round(data.height * scale);
  const x0 = Math.trunc((W - w) / 2), y0 = Math.trunc((H - h) / 2);
  canvas.width = W;
  canvas.height = H;
  // Drawn on its offscreen half, as the renderer draws: a repaint of the page would copy it.
  let surface = canvas;
  try { surface = canvas.transferControlToOffscreen(); } catch (e) { /* drawn as it is */ }
  const ctx = surface.getContext("2d", { alpha: false });
  const bytes = new TextEncoder(), utf8 = new TextDecoder();
  const drawer = pictureDrawer(ctx, PAGE_FONT, PAGE_FONT_PX);
  drawer.place({ x: x0, y: y0, w, h, scale });

  let ops = [], text = null;
  function draw(frame) {
    if (frame.length === 2) {
      ops = frame[0];
      text = bytes.encode(frame[1]);
    } else { // the frame before with some of its numbers changed
      ops = ops.slice();
      for (let i = 0; i < frame[0].length; i += 2) ops[frame[0][i]] = frame[0][i + 1];
    }
    drawer.draw(ops, (offset, length) => utf8.decode(text.subarray(offset, offset + length)));
  }

  const drawn = [];
  let tell = null, timer = 0, stopped = false, hidden = false;
  const frames = data.frames;
  function show(f) {
    draw(frames[f - 1]);
    const entry = [performance.timeOrigin + performance.now(), null, f, 0];
    drawn.push(entry);
    if (tell) tell([entry]);
  }
  const at = performance.now();
  show(1);
  document.getElementById("loading").remove(); // the picture replaces the sign
  if (params.has("trace")) console.debug("school-story: shown");
  // Frame f is due (f - 1) intervals after frame 1, in whole nanoseconds rounded up, as the
  // story's clock has it (src/player/frame_clock.h); timers in whole milliseconds, rounded up.
  const due = (f) => at + Math.ceil(((f - 1) * 1e9) / 24) / 1e6;
  function next(f) {
    if (stopped || hidden || f > frames.length) return;
    timer = setTimeout(() => { show(f); next(f + 1); }, Math.max(0, Math.ceil(due(f) - performance.now())));
  }
  next(2);
  const onHidden = () => {
    if (!document.hidden) return;
    hidden = true;
    clearTimeout(timer);
    document.removeEventListener("visibilitychange", onHidden);
  };
  document.addEventListener("visibilitychange", onHidden);
  const onScreen = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return {
    at, onScreen, drawn,
    hidden: () => hidden,
    tell(to) { tell = to; to(drawn); },
    stop() {
      if (stopped) return;
      stopped = true;
      clearTimeout(timer);
      frames.length = 0; // their commands let go of
      ops = [];
      text = null;
      requestAnimationFrame(() => canvas.remove());
    },
  };
})();
