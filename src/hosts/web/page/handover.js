// The move of the story from the page to its workers. The page starts the story itself, which
// draws the first picture sooner than a worker could start; once that picture is on the screen
// the story holds there while the workers start and set up what they need (the renderer its
// canvas and fonts, the loop its instance of the module), then moves to them. Started any
// sooner, the workers held up the first picture: the browser starts a worker partly on the
// page's thread.
// Implements: workers that fail to start, or take longer than START_MS, leave the story going
// on on the page, and the console says so; a failure once the story has moved (a worker's
// error, no memory for the story) reloads the page, which resumes the checkpoint and keeps the
// story on the page for the rest of the tab's life.
"use strict";

// Long enough for a slow phone's workers; the story stands still meanwhile.
const START_MS = 3000;
const STAY_KEY = "school-story: stay on the page"; // in sessionStorage, after a failed move

// A worker running one of the site's scripts, which the page holds inline (so that none is
// fetched before the first picture): its text becomes the worker's script.
function workerOf(id) {
  const script = document.getElementById(id);
  const url = script.src || URL.createObjectURL(new Blob([script.textContent], { type: "text/javascript" }));
  return new Worker(url, { name: id });
}

// `canvas`: the page's canvas (drawn through `own`); `later`: the renderer's, under it.
// `story`: { loop(m) the page's loop, renderer(m) the page's renderer, module, font, setPx,
// deviceSize(), fromWorkers(m), stays(), moved(post) }.
function pageHandOver(canvas, own, later, story) {
  let offscreen = null;
  let afterFailure = null; // why the story's worker failed in this tab before
  try { afterFailure = sessionStorage.getItem(STAY_KEY); } catch (e) { /* no storage: moves */ }
  // Whether the story can move is known at once: the renderer's canvas goes to its worker.
  if (afterFailure === null) try { offscreen = later.transferControlToOffscreen(); } catch (e) { /* stays */ }
  if (!offscreen) later.remove();
  const possible = !!(story.module && offscreen && window.Worker && window.MessageChannel);
  if (afterFailure !== null) console.warn(`school-story: warning: the story stays on the page: its worker failed before (${afterFailure})`);

  let renderer = null, loop = null;
  let state = "idle"; // "starting", then "moved" or "stayed"
  let waiting = 2, deadline = 0;

  // Before the move: the story goes on here.
  function stay(why) {
    if (state !== "starting") return;
    state = "stayed";
    clearTimeout(deadline);
    if (renderer) renderer.terminate();
    if (loop) loop.terminate();
    later.remove();
    console.warn(`school-story: warning: ${why}; the story goes on on the page`);
    story.stays();
  }

  // After the move the page's copy of the story is gone: the page starts again from the
  // checkpoint, and keeps the story on itself this time.
  function failedAfterMove(why) {
    if (state !== "moved") return;
    state = "failed";
    console.error(`school-story: the story's worker failed (${why}); starting again from the checkpoint`);
    try { sessionStorage.setItem(STAY_KEY, why); } catch (e) { /* reloads all the same */ }
    location.reload();
  }

  const failed = (who) => (e) => {
    const why = `the ${who}'s worker failed: ${(e && e.message) || "no reason given"}`;
    if (state === "moved") failedAfterMove(why);
    else stay(why);
  };

  function start() {
    if (state !== "idle") return;
    state = "starting";
    try {
      renderer = workerOf("story-render");
      loop = workerOf("story-loop");
    } catch (e) {
      stay("no workers here");
      return;
    }
    deadline = setTimeout(() => stay(`the workers did not start in ${START_MS} ms`), START_MS);
    renderer.onerror = failed("renderer");
    loop.onerror = failed("loop");
    renderer.onmessageerror = loop.onmessageerror = failed("page");
    const pictures = new MessageChannel();
    renderer.postMessage(message("setUp", offscreen, story.font, story.setPx, story.deviceSize(), location.href, pictures.port1),
      [offscreen, pictures.port1]);
    loop.postMessage(message("connect", story.font, story.setPx, pictures.port2), [pictures.port2]);
    loop.postMessage(message("prepare", story.module));
    renderer.onmessage = loop.onmessage = (e) => story.fromWorkers(e.data);
  }

  // The renderer set up, or the loop's instance made (`problem`: why it could not be).
  function workerReady(problem) {
    if (state !== "starting") return;
    if (problem) { stay(`the loop's worker cannot start the module: ${problem}`); return; }
    if (--waiting === 0) move();
  }

  function move() {
    clearTimeout(deadline);
    const held = story.loop(message("moveOut"));
    if (!held) { stay("the story ended before it could move"); return; }
    state = "moved";
    const images = story.renderer(message("handOver"));
    renderer.postMessage(message("images", images), images.map(([, bitmap]) => bitmap));
    loop.postMessage(message("moveIn", held), [held.memory]);
    story.moved((m, transfer) => loop.postMessage(m, transfer || []));
  }

  // For the figures' comparison (?start=workers): the story started in its workers from the
  // beginning, the page's own canvas drawn by the renderer's worker. Answers how to post to the
  // loop.
  function startInWorkers(first) {
    state = "moved"; // a failure from now on starts again on the page
    later.remove();
    renderer = workerOf("story-render");
    loop = workerOf("story-loop");
    renderer.onerror = failed("renderer");
    loop.onerror = failed("loop");
    const pictures = new MessageChannel();
    renderer.postMessage(message("setUp", own, story.font, story.setPx, story.deviceSize(), location.href, pictures.port1),
      [own, pictures.port1]);
    loop.postMessage(message("connect", story.font, story.setPx, pictures.port2), [pictures.port2]);
    renderer.onmessage = loop.onmessage = (e) => story.fromWorkers(e.data);
    loop.postMessage(first);
    return (m, transfer) => loop.postMessage(m, transfer || []);
  }

  // The page's canvas goes once the renderer's shows the same picture.
  function swap() {
    requestAnimationFrame(() => {
      canvas.remove();
      own.width = own.height = 0; // its pixels freed at once
    });
  }

  return { possible, start, startInWorkers, workerReady, failedAfterMove, swap };
}
