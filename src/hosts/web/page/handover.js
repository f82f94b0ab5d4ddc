// The story started in its two workers, the loop's (story.js) and the renderer's (render.js),
// which draws on the page's canvas's offscreen half: the page's own thread then has nothing to
// do while a segment plays. Nothing of the story is copied between threads: it starts where it
// runs.
// Implements: workers that fail to start (a script that throws, a module the worker cannot
// instantiate) or are not running the story within START_MS are stopped, and the story starts
// on the page instead, on a fresh canvas, with one warning on the console; a failure once the
// story runs in them (a worker's error, no memory) reloads the page, which resumes the
// checkpoint and keeps the story on the page for the rest of the tab's life.
"use strict";

// Long enough for a slow phone's workers; the loading sign shows meanwhile.
const START_MS = 3000;
const STAY_KEY = "school-story: stay on the page"; // in sessionStorage, after a failed start

// A worker running one of the site's scripts, which the page holds inline (so that none is
// fetched before the first picture): the text of the scripts the page and the workers share
// (the message table, the drawer, the pictures' check), then its own, becomes the worker's script.
function workerOf(id) {
  const own = (i) => document.getElementById(i).textContent;
  const url = URL.createObjectURL(new Blob([own("story-shared"), ";\n", own(id)], { type: "text/javascript" }));
  return new Worker(url, { name: id });
}

// Whether the story may start in its workers here: `module` compiled by the page, a canvas
// that can go to a worker, and no failure of the workers earlier in this tab. Says so when
// one failed before.
function workersPossible(module, canvas) {
  let afterFailure = null; // why the story's worker failed in this tab before
  try { afterFailure = sessionStorage.getItem(STAY_KEY); } catch (e) { /* no storage: tries */ }
  if (afterFailure !== null) {
    console.warn(`school-story: warning: the story stays on the page: its worker failed before (${afterFailure})`);
    return false;
  }
  return !!(module && canvas.transferControlToOffscreen && window.Worker && window.MessageChannel);
}

// Starts the story in its workers with the loop's `first` message (its start). `canvas`: the
// page's canvas, whose offscreen half the renderer's worker draws on; `story`: { font, setPx,
// deviceSize(), fromWorkers(m), onPage(why) }, where onPage starts the story on the page
// instead. Answers how to post to the loop, or null where no worker can be made (the caller
// then starts the story on the page).
function startInWorkers(canvas, first, story) {
  let state = "starting"; // then "running", or "stayed" (on the page) or "failed" (reloading)
  let renderer = null, loop = null, deadline = 0;
  let rendererReady = false, loopStarted = null; // the loop's "started"

  // Before the story runs there: it starts on the page instead.
  function stay(why) {
    if (state !== "starting") return;
    state = "stayed";
    clearTimeout(deadline);
    if (renderer) renderer.terminate();
    if (loop) loop.terminate();
    console.warn(`school-story: warning: ${why}; the story starts on the page`);
    story.onPage(why);
  }

  // Once it runs there: the page starts again from the checkpoint, and keeps the story on
  // itself this time.
  function failed(why) {
    if (state === "starting") { stay(why); return; }
    if (state !== "running") return;
    state = "failed";
    console.error(`school-story: the story's worker failed (${why}); starting again from the checkpoint`);
    try { sessionStorage.setItem(STAY_KEY, why); } catch (e) { /* reloads all the same */ }
    location.reload();
  }
  const failure = (who) => (e) => failed(`the ${who}'s worker failed: ${(e && e.message) || "no reason given"}`);

  // Both workers' news, until the story runs in them: the renderer set up, the loop's story
  // started (or why not: its module refused, say, which the page may still start). The page
  // hears that the story started once both are in.
  function running() {
    if (state !== "starting" || !rendererReady || !loopStarted) return;
    state = "running";
    clearTimeout(deadline);
    story.fromWorkers(loopStarted);
  }
  const fromWorker = (e) => {
    if (state === "stayed" || state === "failed") return; // a stopped worker's last words
    const m = e.data;
    if (m.type === "ready") { rendererReady = true; running(); return; }
    if (m.type === "started") {
      if (m.problem) { stay(`the loop's worker cannot start the story: ${m.problem}`); return; }
      loopStarted = m;
      running();
      return;
    }
    story.fromWorkers(m);
  };

  let offscreen;
  try {
    offscreen = canvas.transferControlToOffscreen();
    renderer = workerOf("story-render");
    loop = workerOf("story-loop");
  } catch (e) { // the page starts it (the caller)
    if (renderer) renderer.terminate();
    console.warn("school-story: warning: no workers here; the story starts on the page");
    return null;
  }
  deadline = setTimeout(() => stay(`the workers did not start the story in ${START_MS} ms`), START_MS);
  renderer.onerror = failure("renderer");
  loop.onerror = failure("loop");
  renderer.onmessageerror = loop.onmessageerror = failure("page");
  renderer.onmessage = loop.onmessage = fromWorker;
  const pictures = new MessageChannel();
  renderer.postMessage(message("setUp", offscreen, story.font, story.setPx, story.deviceSize(), location.href, pictures.port1,
    SITE_PACK && firstPicture && firstPicture.name), [offscreen, pictures.port1]);
  if (SITE_PACK && firstPicture) story.giveFirstPicture((m, transfer) => renderer.postMessage(m, transfer));
  loop.postMessage(message("connect", story.font, story.setPx, pictures.port2, performance.timeOrigin), [pictures.port2]);
  loop.postMessage(first);
  return (m, transfer) => { if (state === "starting" || state === "running") loop.postMessage(m, transfer || []); };
}
