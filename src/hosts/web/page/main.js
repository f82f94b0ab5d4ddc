// The page around the story: it starts the story's loop (story.js) and its renderer (render.js)
// in their workers where the browser can hand a canvas to one (handover.js), or on its own
// thread where it cannot, and hands what the loop asks for to the page's parts: sounds
// (audio.js), the checkpoint (checkpoint.js), links, the accessible buttons and live region
// (controls.js), and the player's input (input.js) back to the loop. With the story in its
// workers, the page's thread has nothing to do while a segment plays.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  // "page" keeps the story on the page (for the figures' comparison); without it, the story
  // starts in its workers where the browser can hand a canvas to one.
  const startIn = params.get("start");
  const FONT = PAGE_FONT, FONT_PX = PAGE_FONT_PX; // first_frames.js

  const stage = document.getElementById("stage");
  let canvas = document.getElementById("picture");
  const tests = pageTestInterface(tracing, stage);
  const note = tests.note;
  // The first pictures already drawn as the page was read (first_frames.js), told as drawn.
  if (firstFrames) firstFrames.tell((list) => tests.drawn(list));
  let started = false, ended = false, inWorkers = false;
  let storePut = () => {};

  // The story on the page (with ?start=page, where no canvas can go to a worker, or after its
  // workers failed): the loop and the renderer on this thread. The page too draws on its
  // canvas's offscreen half: its pictures then reach the screen without a repaint of the page,
  // which copied the whole phone-sized picture each time.
  function onPage() {
    let own = canvas;
    try { own = canvas.transferControlToOffscreen(); } catch (e) { /* drawn as it is */ }
    // What the renderer says goes to whoever the message table says takes it.
    let session = null;
    const render = storyRenderer(own, FONT, FONT_PX, location.href,
      (r) => (MESSAGES[r.type][1] === "loop" ? session(r) : fromWorkers(r)));
    session = storySession(createStory, FONT, FONT_PX, (m) => fromWorkers(m), render);
    if (SITE_PACK && firstPicture && !given) giveFirstPicture(render);
    return session;
  }
  let toLoop = () => {}; // posts a message to the story's loop, wherever it runs

  // Frame 1's picture the page fetched as it was read (boot.js), handed to the renderer once:
  // now where it is decoded already (the loop's start then says the renderer holds it), else
  // when it is. None on a site built without an art pack (SITE_PACK false).
  let given = false;
  function giveFirstPicture(send) {
    given = true;
    if (firstPicture.held) {
      send(message("firstPicture", firstPicture.name, firstPicture.held), [firstPicture.held]);
      return;
    }
    firstPicture.bitmap.then((bitmap) => send(message("firstPicture", firstPicture.name, bitmap), bitmap ? [bitmap] : []));
  }
  const heldFromStart = () => (SITE_PACK && firstPicture && firstPicture.held ? [firstPicture.name] : []);

  // Offline by episode (offline.js): the art pack's files stored ahead, where the site has a pack.
  const offline = SITE_PACK && pageOffline();
  const audio = pageAudio(note, (asset) => toLoop(message("synthesise", asset)));
  const controls = pageControls(document.getElementById("controls"), document.getElementById("live"),
    (name) => { toLoop(message("tap", name)); audio.unlock(); });
  const input = pageInput(stage, () => started && !ended, {
    pointer(phase, x, y, touch) {
      toLoop(message("pointer", phase, x, y, touch));
      if (phase === 2) audio.unlock();
    },
    key() { toLoop(message("key")); },
    hidden() { audio.hidden(); toLoop(message("hidden")); },
    visible() { audio.visible(); toLoop(message("visible")); },
    resize(width, height, dpr) { toLoop(message("resize", width, height, dpr)); },
  });

  let module = null; // compiled by boot.js; the loop's worker is handed it
  const deviceSize = () => {
    const r = stage.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    return [Math.max(1, Math.round(r.width * dpr)), Math.max(1, Math.round(r.height * dpr))];
  };

  // What the renderers and the story's loop tell the page, wherever they run.
  const fromWorkers = messageReceiver("page", {
    ready: () => {}, // the renderer's worker set up (handover.js waits for it)
    shown: () => {
      // The renderer's picture replaces the sign, or the first pictures drawn as the page was
      // read, which said "shown" themselves.
      document.getElementById("loading")?.remove();
      if (firstFrames) firstFrames.stop();
      else note("shown");
      settle();
    },
    drawn: (m) => tests.drawn(m.list),
    traced: (m) => tests.traced(m.lines, m.mirror),
    describe: (m) => controls.describe(m.text, m.controls),
    soundPlay: (m) => audio.play(m.handle, m.asset, m.startMs, m.loops),
    soundStop: (m) => audio.stop(m.handle),
    soundStopAll: () => audio.stopAll(),
    soundMuted: (m) => audio.setMuted(m.muted),
    synthesised: (m) => audio.synthesised(m.asset, m.samples, m.rate),
    store: (m) => storePut(m.value),
    open: (m) => { window.open(m.url, "_blank", "noopener"); },
    log: (m) => (m.kind === 1 ? console.warn(m.text) : console.log(m.text)),
    ...(SITE_PACK ? { stock: (m) => offline.stock(m) } : {}),
    ended: (m) => end(m.next),
    ...(SITE_PREVIEW ? { previewAt: (m) => storyPreview && storyPreview.at(m.frame, m.playing) } : {}),
    started: (m) => {
      if (m.problem) {
        trouble(m.problem);
        return;
      }
      started = true;
      if (inWorkers) note("moved"); // the story runs in its workers
      // Only now: the loop takes no event before its story runs, and a resize while it started
      // is the first thing the stage's observer tells.
      input.listen();
      document.getElementById("again").addEventListener("click", () => location.reload());
      tests.ready();
    },
  });

  // A start that cannot go on (the module or a file of the site unreachable, cut short or not
  // what the build wrote; most often a first visit on a poor network), said plainly, with a
  // way to try again.
  function trouble(problem) {
    console.error("school-story: " + problem);
    if (firstFrames) firstFrames.stop();
    stage.hidden = true;
    document.getElementById("loading")?.remove();
    document.getElementById("trouble-why").textContent = problem;
    document.getElementById("retry").onclick = () => location.reload();
    document.getElementById("trouble").hidden = false;
  }

  // The story was closed (a key, the back gesture), which is not its own ending: the screen
  // says so, and where the next launch opens it.
  function end(next) {
    ended = true;
    audio.end();
    controls.clear();
    stage.hidden = true;
    document.querySelector("#ended p").textContent = "You closed the story. " + next + ".";
    document.getElementById("ended").hidden = false;
  }

  // The service worker caches the whole site for offline play, and the storage is asked to
  // stay: both are work for the browser that competed with the first picture (the renderer's
  // canvas and fonts wait for this thread), so they start once it is drawn and the page is idle.
  function settle() {
    if (SITE_PREVIEW && storyPreview) return; // a maker's preview: each reload comes from the preview
    const go = () => {
      if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    };
    if (window.requestIdleCallback) requestIdleCallback(go, { timeout: 2000 });
    else setTimeout(go, 200);
  }

  async function start() {
    let settings, files, store, stored;
    [module, settings, files, [store, stored]] = await storyLoading;
    // The workers start once the first picture is on the screen: a worker's start takes the
    // page's thread too.
    if (firstFrames) await firstFrames.onScreen;
    // A maker's preview's story (preview.js), in the makers' build of the site (SITE_PREVIEW) only.
    const preview = SITE_PREVIEW && storyPreview ? await storyPreview.story : null;
    storePut = checkpointWriter(store, note);
    if (SITE_PACK) audio.setFiles(files);
    const kind = stored === undefined ? 0 : stored === null ? 1
      : (typeof stored === "number" && Number.isInteger(stored)) ? 2 : 3;
    // A checkpoint the hint did not tell of (stored by a page before the hint): it opens where
    // it is, on its own clock, and the next launch knows.
    if (kind === 2) {
      try { localStorage.setItem(CHECKPOINT_HINT, "1"); } catch (e) { /* asked again next time */ }
    }
    // The story's frame 1 went up with the first pictures: its clock starts there, unless the
    // page was hidden since (the story stands still while it is).
    const shownAt = firstFrames && kind !== 2 && !firstFrames.hidden() && !document.hidden ? firstFrames.at : null;
    const first = message("start", module, settings, files, kind, kind === 2 ? stored : 0, tracing, params.has("frames"),
      input.size(), document.hidden, audio.muted(), preview, location.href, shownAt, heldFromStart());
    if (startIn !== "page" && workersPossible(module, canvas)) {
      toLoop = startInWorkers(canvas, first, {
        font: FONT, setPx: FONT_PX, deviceSize, fromWorkers, ...(SITE_PACK ? { giveFirstPicture } : {}),
        // The workers failed before the story ran there: what they told is forgotten, and the
        // story starts here on a fresh canvas (the first one went to the renderer's worker).
        onPage() {
          inWorkers = false;
          tests.forget();
          audio.stopAll();
          const fresh = canvas.cloneNode();
          canvas.replaceWith(fresh);
          canvas = fresh;
          toLoop = onPage();
          // Frame 1's picture went to the renderer's worker: the page's renderer fetches its own.
          toLoop({ ...first, held: [] });
        },
      });
      inWorkers = !!toLoop;
      if (toLoop) return;
    }
    toLoop = onPage();
    toLoop(first);
  }

  start().catch((e) => trouble(String((e && e.message) || e)));
})();
