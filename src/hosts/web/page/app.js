// The page around the story: it starts the story's loop (story.js) and its renderer
// (render.js) on its own thread, which draws the first picture sooner than a worker could
// start, then moves both to workers of their own where the browser can hand a canvas to one; it
// plays sounds through Web Audio, keeps the checkpoint in IndexedDB, opens links, keeps the
// accessible buttons, and turns touches, keys, the back gesture and a hidden page into messages
// to the loop. Once the story has moved, the page's thread has nothing to do while a segment
// plays.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif';
  const FONT_PX = 100; // the size text is measured and set in, then scaled

  // The test interface (with ?trace): the trace lines and what the headless mode would print.
  let resolveReady;
  const api = { trace: [], draws: [], drawnFrames: [], tapToDraw: [], ready: new Promise((r) => { resolveReady = r; }) };
  if (tracing) window.schoolStory = api;
  // With ?trace, what a test cannot ask for without a script call of its own (which would count
  // as a user gesture, or be work on the page's thread while it starts): the audio's state, each
  // sound started, each checkpoint on disk, the first picture shown.
  const note = (text) => { if (tracing) console.debug("school-story: " + text); };

  const stage = document.getElementById("stage");
  const canvas = document.getElementById("picture"); // the page's own, until the story moves
  const controlsBox = document.getElementById("controls");
  const live = document.getElementById("live");
  let started = false, ended = false;
  let assets = []; // the art pack's files, from assets.json

  // ---- the story's loop and its renderer: first here on the page, then in workers ------------
  // The page too draws on its canvas's offscreen half: its pictures then reach the screen
  // without a repaint of the page, which copied the whole phone-sized picture each time.
  let own = canvas;
  try { own = canvas.transferControlToOffscreen(); } catch (e) { /* drawn as it is */ }
  const render = storyRenderer(own, FONT, FONT_PX, location.href,
    (m) => (m.loaded || m.broken ? session && session(m) : fromRenderer(m, true)));
  const deviceSize = () => {
    const r = stage.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
    return [Math.max(1, Math.round(r.width * dpr)), Math.max(1, Math.round(r.height * dpr))];
  };
  // The story's loop here on the page, until the story moves to the loop's worker.
  let session = storySession(createStory, FONT, FONT_PX, fromSession, render);
  let toSession = session; // posts a message to the story's loop, wherever it runs

  // A worker running one of the site's scripts, which the page holds inline (so that none is
  // fetched before the first picture): its text becomes the worker's script.
  function workerOf(id) {
    const script = document.getElementById(id);
    const url = script.src || URL.createObjectURL(new Blob([script.textContent], { type: "text/javascript" }));
    return new Worker(url, { name: id });
  }

  // Once the page's first picture is on the screen, the story holds there while the workers
  // start and set up what they need (the renderer its canvas and fonts, the loop its instance of
  // the module), then moves to them. Started any sooner, the workers held up the first picture:
  // the browser starts a worker partly on the page's thread.
  // The renderer's canvas, under the page's own: whether the story can move is known at once.
  const later = document.getElementById("later");
  let offscreen = null;
  try { offscreen = later.transferControlToOffscreen(); } catch (e) { later.remove(); } // the story stays here
  function startWorkers() {
    let renderer = null, loop = null, moved = false;
    const stay = () => { // the story goes on here
      if (moved) return;
      moved = true;
      if (renderer) renderer.terminate();
      if (loop) loop.terminate();
      later.remove();
      if (!session) return;
      session({ release: true });
      goesOn(false);
    };
    try {
      renderer = workerOf("story-render");
      loop = workerOf("story-loop");
    } catch (e) {
      stay();
      return;
    }
    renderer.onerror = loop.onerror = stay;
    const pictures = new MessageChannel();
    renderer.postMessage({ canvas: offscreen, family: FONT, setPx: FONT_PX, size: deviceSize(), base: location.href, port: pictures.port1 },
      [offscreen, pictures.port1]);
    loop.postMessage({ family: FONT, setPx: FONT_PX, port: pictures.port2 }, [pictures.port2]);
    loop.postMessage({ prepare: { module } });
    let waiting = 2;
    const ready = () => { if (--waiting === 0) move(); };
    renderer.onmessage = (e) => (e.data.ready ? ready() : fromRenderer(e.data, false));
    loop.onmessage = (e) => (e.data.prepared ? ready() : fromSession(e.data));
    function move() {
      if (moved) return;
      const state = session({ moveOut: true });
      if (!state) { stay(); return; } // the story ended here
      moved = true;
      session = null;
      goesOn(false); // the worker goes on from now
      const images = render({ handOver: true });
      renderer.postMessage({ images }, images.map(([, bitmap]) => bitmap));
      loop.postMessage({ moveIn: state }, [state.memory]);
      toSession = (m, transfer) => loop.postMessage(m, transfer || []);
      note("moved");
    }
  }
  // The page's canvas goes once the renderer's shows the same picture.
  function swap() {
    requestAnimationFrame(() => {
      canvas.remove();
      own.width = own.height = 0; // its pixels freed at once
    });
  }

  function fromRenderer(m, here) {
    if (m.shown && here) {
      note("shown");
      settle();
      // After the picture is on the screen.
      if (moving) requestAnimationFrame(() => setTimeout(startWorkers, 0));
    } else if (m.shown) {
      swap();
    } else if (m.drawn && tracing) {
      for (const [when, touch, frame] of m.drawn) {
        const at = when - performance.timeOrigin;
        api.draws.push(at);
        api.drawnFrames.push(frame);
        if (touch !== null) api.tapToDraw.push(at - touch);
      }
    }
  }

  let mirror = { state: "", stage: "", targets: {}, memory: 0 };
  function fromSession(m) {
    if (m.lines || m.mirror) {
      for (const line of m.lines) api.trace.push(line);
      mirror = m.mirror;
    } else if (m.describe) {
      describe(...m.describe);
    } else if (m.sound) {
      const [what, ...args] = m.sound;
      if (what === "play") soundPlay(...args);
      else if (what === "stop") soundStop(...args);
      else soundStopAll();
    } else if (m.store !== undefined) {
      storePut(m.store);
    } else if (m.open) {
      window.open(m.open, "_blank", "noopener");
    } else if (m.log) {
      const [kind, text] = m.log;
      if (kind === 1) console.warn(text);
      else console.log(text);
    } else if (m.synthesised) {
      synthesised(m);
    } else if (m.ended) {
      end();
    } else if (m.held !== undefined) {
      held = true;
      standsStill(m.held);
    } else if (m.started !== undefined) {
      if (m.started) {
        console.error("school-story: " + m.started);
        document.body.textContent = "school-story: " + m.started;
        return;
      }
      started = true;
      // Only now: the loop takes no event before its story runs, and a resize while it started
      // is the first thing the stage's observer tells.
      listen();
      resolveReady();
    }
  }

  // ---- sound: Web Audio, unlocked by the first tap -----------------------------------------
  // The audio context is made by the first tap itself: every browser lets a context made
  // inside a user gesture run, and none lets one run before.
  const Audio = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  const buffers = new Map(); // asset -> AudioBuffer, or a promise while a file decodes
  const sounds = new Map(); // handle -> { asset, startMs, loops, cuedAt, source }
  // Since when the story has stood still (a hidden page, or the story held before it moves):
  // cues waiting for the audio to unlock stand still with it.
  let stillSince = null, held = false;

  function bufferFor(asset) {
    if (buffers.has(asset)) return buffers.get(asset);
    const file = ["ogg", "wav"].map((e) => `sounds/${asset}.${e}`).find((f) => assets.includes(f));
    if (file) {
      const pending = fetch(file).then((r) => r.arrayBuffer()).then((b) => audio.decodeAudioData(b))
        .then((buf) => { buffers.set(asset, buf); return buf; })
        .catch(() => {
          console.warn(`school-story: warning: cannot read ${file}; playing the synthesised sound instead`);
          return synthesise(asset);
        });
      buffers.set(asset, pending);
      return pending;
    }
    buffers.set(asset, synthesise(asset));
    return buffers.get(asset);
  }

  // The module synthesises the sound, in the story's loop.
  const synthesising = new Map(); // asset -> what the samples are waited for by
  function synthesise(asset) {
    return new Promise((ok) => {
      synthesising.set(asset, ok);
      toSession({ synthesise: asset });
    }).then((buf) => { buffers.set(asset, buf); return buf; });
  }
  function synthesised({ synthesised: asset, samples, rate }) {
    let buf = null;
    if (samples && samples.length) {
      buf = audio.createBuffer(1, samples.length, rate);
      buf.copyToChannel(samples, 0);
    }
    const ok = synthesising.get(asset);
    synthesising.delete(asset);
    if (ok) ok(buf);
  }

  // Starts a cued sound where it would be by now (a cue before the audio was unlocked plays
  // from the position it has reached).
  function startSound(handle, rec) {
    rec.starting = true;
    const buf = bufferFor(rec.asset);
    if (!buf) return;
    if (buf instanceof Promise) { buf.then(() => { if (sounds.get(handle) === rec) startSound(handle, rec); }); return; }
    const dur = buf.duration, from = Math.min(rec.startMs / 1000, dur);
    let offset = from + (performance.now() - rec.cuedAt) / 1000;
    const plays = rec.loops + 1;
    if (offset >= from + (dur - from) + (dur - from) * rec.loops && rec.loops < 1000) { sounds.delete(handle); return; }
    const source = audio.createBufferSource();
    source.buffer = buf;
    if (rec.loops > 0) {
      source.loop = true;
      source.loopStart = from;
      source.loopEnd = dur;
      if (offset >= dur) offset = from + ((offset - from) % (dur - from || dur));
    }
    source.connect(audio.destination);
    source.start(0, offset);
    note("sound " + rec.asset);
    if (rec.loops > 0 && rec.loops < 1000) source.stop(audio.currentTime + (dur - from) * plays - (offset - from));
    source.onended = () => { if (sounds.get(handle) === rec) sounds.delete(handle); };
    rec.source = source;
  }

  function standsStill(now) {
    if (stillSince === null) stillSince = now;
  }
  // `stillHeld`: whether the story is held still.
  function goesOn(stillHeld) {
    held = stillHeld;
    if (stillSince === null || held || document.hidden) return;
    const now = performance.now();
    for (const rec of sounds.values()) if (!rec.source) rec.cuedAt += now - stillSince;
    stillSince = null;
  }

  function soundPlay(handle, asset, startMs, loops) {
    const rec = { asset, startMs, loops, cuedAt: performance.now(), source: null };
    sounds.set(handle, rec);
    if (audio && audio.state === "running") startSound(handle, rec);
  }
  function soundStop(handle) {
    const rec = sounds.get(handle);
    if (rec && rec.source) try { rec.source.stop(); } catch (e) { /* already ended */ }
    sounds.delete(handle);
  }
  function soundStopAll() { for (const h of [...sounds.keys()]) soundStop(h); }

  // The cues that came while the audio could not run yet, each from where it has got to.
  function startWaiting() {
    if (audio.state !== "running") return;
    for (const [h, rec] of sounds) if (!rec.starting) startSound(h, rec);
  }

  function unlockAudio() {
    if (!Audio || document.hidden || (audio && audio.state === "running")) return;
    if (!audio) {
      audio = new Audio();
      audio.addEventListener("statechange", () => {
        note("audio " + audio.state);
        if (audio.state === "running") startWaiting();
      });
      note("audio " + audio.state);
    }
    audio.resume().then(startWaiting);
  }

  // ---- the checkpoint: IndexedDB with strict durability ------------------------------------
  let db = null;
  let writes = Promise.resolve();
  function storePut(value) {
    if (!db) return;
    // In order, each one committed to disk before it counts.
    writes = writes.then(() => new Promise((resolve) => {
      const tx = db.transaction("lastFrame", "readwrite", { durability: "strict" });
      tx.objectStore("lastFrame").put(value, "gotoLastFrame");
      tx.oncomplete = () => { note("stored " + value); resolve(); };
      tx.onerror = tx.onabort = () => { console.warn("school-story: warning: the checkpoint could not be saved"); resolve(); };
    }));
  }

  // ---- what the player sees besides the picture ----------------------------------------------
  // The frame's description for the live region, and what a tap can reach (the controls on
  // stage, or the advert over them) as real buttons.
  let described = "";
  function describe(text, controls) {
    // The same again (the loop's first description after the story moved) changes nothing.
    const key = text + JSON.stringify(controls);
    if (key === described) return;
    described = key;
    live.textContent = text;
    controlsBox.replaceChildren(...controls.map((c) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = c.label;
      b.style.left = c.rect[0] + "px"; b.style.top = c.rect[1] + "px";
      b.style.width = c.rect[2] + "px"; b.style.height = c.rect[3] + "px";
      b.addEventListener("click", () => { toSession({ tap: c.name }); unlockAudio(); });
      return b;
    }));
  }

  function end() {
    ended = true;
    soundStopAll();
    if (audio) audio.suspend();
    stage.hidden = true;
    document.getElementById("ended").hidden = false;
  }

  let size = "";
  function resize() {
    const r = stage.getBoundingClientRect();
    // The first observation of the stage is the size it already has.
    if (`${r.width} ${r.height} ${window.devicePixelRatio}` === size) return;
    size = `${r.width} ${r.height} ${window.devicePixelRatio}`;
    toSession({ resize: [r.width, r.height, window.devicePixelRatio || 1] });
  }

  // ---- events ------------------------------------------------------------------------------
  function pointer(phase, e) {
    if (!started || ended) return;
    const r = stage.getBoundingClientRect();
    // The touch's time goes along for the figures (with ?trace): touch end to the next frame drawn.
    toSession({ pointer: [phase, e.clientX - r.left, e.clientY - r.top, e.timeStamp] });
    if (phase === 2) unlockAudio();
  }

  function key() {
    if (started && !ended) toSession({ key: true });
  }

  function listen() {
    // On the stage, which holds the canvas, whichever canvas it is (the accessible buttons over
    // it let pointers through).
    stage.addEventListener("pointerdown", (e) => { e.preventDefault(); stage.setPointerCapture(e.pointerId); pointer(0, e); });
    stage.addEventListener("pointermove", (e) => { if (e.buttons || e.pointerType === "touch") pointer(1, e); });
    stage.addEventListener("pointerup", (e) => { e.preventDefault(); pointer(2, e); });
    stage.addEventListener("pointercancel", (e) => pointer(3, e));
    stage.addEventListener("contextmenu", (e) => e.preventDefault());
    document.addEventListener("touchmove", (e) => e.preventDefault(), { passive: false });
    document.addEventListener("dblclick", (e) => e.preventDefault());
    // Any key press ends the story, and so does the phone's back gesture or button.
    document.addEventListener("keydown", (e) => {
      if (!started || ended) return;
      e.preventDefault();
      key();
    });
    history.pushState({ story: true }, "");
    window.addEventListener("popstate", key);
    document.addEventListener("visibilitychange", () => {
      if (!started || ended) return;
      const now = performance.now();
      if (document.hidden) {
        standsStill(now);
        toSession({ hidden: true });
        if (audio && audio.state === "running") audio.suspend();
      } else {
        goesOn(held);
        toSession({ visible: true });
        if (audio && audio.state === "suspended") audio.resume();
      }
    });
    new ResizeObserver(resize).observe(stage);
    document.getElementById("again").addEventListener("click", () => location.reload());
  }

  // ---- start -------------------------------------------------------------------------------
  // The service worker caches the whole site for offline play, and the storage is asked to
  // stay: both are work for the browser that competed with the first picture (the renderer's
  // canvas and fonts wait for this thread), so they start once it is drawn and the page is idle.
  function settle() {
    const go = () => {
      if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    };
    if (window.requestIdleCallback) requestIdleCallback(go, { timeout: 2000 });
    else setTimeout(go, 200);
  }

  let module = null; // compiled by boot.js; the loop's worker is handed it
  let moving = false; // the story is to move to workers once its first picture is drawn

  async function start() {
    let settings, files, store, stored;
    [module, settings, files, [store, stored]] = await storyLoading;
    db = store;
    assets = files;
    const kind = stored === undefined ? 0 : stored === null ? 1
      : (typeof stored === "number" && Number.isInteger(stored)) ? 2 : 3;
    const r = stage.getBoundingClientRect();
    size = `${r.width} ${r.height} ${window.devicePixelRatio}`;
    moving = !!(module && offscreen && window.Worker && window.MessageChannel);
    toSession({ start: { module, settings, files, kind, value: kind === 2 ? stored : 0, trace: tracing,
      frames: params.has("frames"), size: [r.width, r.height, window.devicePixelRatio || 1], hold: moving } });
    if (tracing) {
      api.state = () => mirror.state;
      api.stage = () => mirror.stage;
      api.memory = () => mirror.memory;
      api.targets = () => {
        const c = stage.getBoundingClientRect();
        const t = structuredClone(mirror.targets);
        for (const k of Object.keys(t)) { t[k][0] += c.left; t[k][1] += c.top; }
        return t;
      };
    }
  }

  start();
})();
