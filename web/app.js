// The page around the story's WebAssembly module: it hands what the painter draws to the
// renderer (web/render.js, in a worker where it can), plays sounds through Web Audio, keeps the
// checkpoint in IndexedDB, turns touches, keys, the back gesture and a hidden page into calls
// on the session, and runs the loop: a timer for the next frame's deadline while a segment
// plays, nothing at all on a held frame.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif';
  const FONT_PX = 100; // the size text is measured and set in, then scaled
  const SYNTH_RATE = 22050;

  // The test interface (with ?trace): the trace lines and what the headless mode would print.
  let resolveReady;
  const api = { trace: [], draws: [], drawnFrames: [], tapToDraw: [], ready: new Promise((r) => { resolveReady = r; }) };
  if (tracing) window.schoolStory = api;
  // With ?trace, what a test cannot ask for without a script call of its own (which would count
  // as a user gesture): the audio's state, each sound started, each checkpoint on disk.
  const note = (text) => { if (tracing) console.debug("school-story: " + text); };

  const stage = document.getElementById("stage");
  const canvas = document.getElementById("picture");
  const controlsBox = document.getElementById("controls");
  const live = document.getElementById("live");
  let M = null; // the module
  let ended = false;

  // ---- the renderer: in a worker on the canvas's offscreen half where the browser has one ----
  // The canvas's size in device pixels for the stage's box in CSS pixels.
  const devicePixels = (r, ratio) => [Math.max(1, Math.round(r.width * ratio)), Math.max(1, Math.round(r.height * ratio))];

  // A script of the site, loaded after this one: the page's first moments go to the renderer.
  const loadScript = (src) => new Promise((ok, fail) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = ok;
    script.onerror = fail;
    document.head.append(script);
  });

  let render = null; // posts a message to the renderer
  let workerWarm = null;
  // Resolves once the renderer takes pictures. A worker queues them from the start, but its
  // canvas and fonts are set up with help from this thread, and wait while it starts the story:
  // so the story starts once the worker is set up (it says so), or has had long enough.
  const rendered = startRenderer();

  function startRenderer() {
    if (canvas.transferControlToOffscreen && window.Worker) {
      try {
        const worker = new Worker("render.js");
        const offscreen = canvas.transferControlToOffscreen();
        const size = devicePixels(stage.getBoundingClientRect(), window.devicePixelRatio || 1);
        worker.postMessage({ canvas: offscreen, family: FONT, setPx: FONT_PX, size }, [offscreen]);
        worker.onmessage = (e) => fromRenderer(e.data);
        render = (m, transfer) => worker.postMessage(m, transfer || []);
        return new Promise((ok) => {
          workerWarm = ok;
          worker.addEventListener("error", ok);
          setTimeout(ok, 150);
        });
      } catch (e) { /* drawn here instead */ }
    }
    return loadScript("render.js").then(() => {
      const handle = storyRenderer(canvas, FONT, FONT_PX, (m) => fromRenderer(m));
      render = (m) => handle(m);
    });
  }

  // ---- files of the site -------------------------------------------------------------------
  const assets = new Set(); // the art pack's files, from assets.json
  const pictures = new Map(); // name -> "loading", "ready" or "broken", as the renderer said

  function loadPicture(name) {
    if (!assets.has(name) || pictures.has(name)) return;
    pictures.set(name, "loading");
    render({ load: name });
  }

  function fromRenderer(m) {
    if (m.warm) {
      workerWarm();
    } else if (m.shown) {
      settle();
    } else if (m.loaded) {
      pictures.set(m.loaded, "ready");
      if (M) { M._story_invalidate(); soon(); }
    } else if (m.broken) {
      pictures.set(m.broken, "broken");
      console.warn("school-story: warning: cannot read " + m.broken + "; drawing the storyboard instead");
    } else if (m.drawn && tracing) {
      for (const [when, touch, frame] of m.drawn) {
        const at = when - performance.timeOrigin;
        api.draws.push(at);
        api.drawnFrames.push(frame);
        if (touch !== null) api.tapToDraw.push(at - touch);
      }
    }
  }

  // ---- what the painter asks of the page (picture coordinates) -------------------------------
  // Text is measured here, at once, with the renderer's font, at the one size the renderer sets
  // text in and scales from: widths grow in proportion to the size, and each size measured would
  // cost the browser a font of its own (most of a first picture's time went there).
  const measurer = (window.OffscreenCanvas ? new OffscreenCanvas(1, 1) : document.createElement("canvas")).getContext("2d");
  let measureFont = "";

  const host = {
    // The width for each pixel of font size (the module scales it to each size it tries).
    measure(text, bold) {
      const f = `${bold ? "bold " : ""}${FONT_PX}px ${FONT}`;
      if (f !== measureFont) measurer.font = measureFont = f;
      return measurer.measureText(text).width / FONT_PX;
    },
    picture(name) {
      loadPicture(name);
      const m = /^frames\/(\d+)\.png$/.exec(name);
      if (m) { // the next frames fetched ahead
        for (let f = +m[1] + 1; f <= +m[1] + 5; ++f) loadPicture(`frames/${String(f).padStart(4, "0")}.png`);
      }
      return pictures.get(name) === "ready" ? 1 : 0;
    },
    prepareAd(interstitial) { loadPicture(interstitial ? "ads/interstitial.png" : "ads/banner.png"); },
    soundPlay, soundStop, soundStopAll,
    storePut,
    openLink(url) { window.open(url, "_blank", "noopener"); },
    line(kind, text) {
      if (kind === 2) { if (tracing) api.trace.push(text); }
      else if (kind === 1) console.warn(text);
      else console.log(text);
    },
  };

  // ---- sound: Web Audio, unlocked by the first tap -----------------------------------------
  // The audio context is made by the first tap itself: every browser lets a context made
  // inside a user gesture run, and none lets one run before.
  const Audio = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  const buffers = new Map(); // asset -> AudioBuffer, or a promise while a file decodes
  const sounds = new Map(); // handle -> { asset, startMs, loops, cuedAt, source }
  let hiddenSince = null;

  function bufferFor(asset) {
    if (buffers.has(asset)) return buffers.get(asset);
    const file = ["ogg", "wav"].map((e) => `sounds/${asset}.${e}`).find((f) => assets.has(f));
    if (file) {
      const pending = fetch(file).then((r) => r.arrayBuffer()).then((b) => audio.decodeAudioData(b))
        .then((buf) => { buffers.set(asset, buf); return buf; })
        .catch(() => {
          console.warn(`school-story: warning: cannot read ${file}; playing the synthesised sound instead`);
          buffers.set(asset, synthesise(asset));
          return buffers.get(asset);
        });
      buffers.set(asset, pending);
      return pending;
    }
    buffers.set(asset, synthesise(asset));
    return buffers.get(asset);
  }

  function synthesise(asset) {
    const at = M.ccall("story_synthesise", "number", ["string", "number"], [asset, SYNTH_RATE]);
    const length = M._story_synthesised_length();
    if (!length) return null;
    const buf = audio.createBuffer(1, length, SYNTH_RATE);
    buf.copyToChannel(M.HEAPF32.subarray(at >> 2, (at >> 2) + length), 0);
    return buf;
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
  function openStore() {
    return new Promise((resolve) => {
      let request;
      try { request = indexedDB.open("school-story", 1); } catch (e) { resolve(null); return; }
      request.onupgradeneeded = () => request.result.createObjectStore("lastFrame");
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => { console.warn("school-story: warning: no checkpoint store here; playing without one"); resolve(null); };
    });
  }
  function readCheckpoint(store) {
    if (!store) return Promise.resolve(undefined);
    return new Promise((resolve) => {
      const get = store.transaction("lastFrame", "readonly").objectStore("lastFrame").get("gotoLastFrame");
      get.onsuccess = () => resolve(get.result);
      get.onerror = () => resolve(undefined);
    });
  }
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

  // ---- the loop ----------------------------------------------------------------------------
  // A frame of a play segment is stepped and drawn at its deadline by a timer: at 24 frames a
  // second the intervals stay even on any display (an animation frame would round each one to
  // the display's refresh), and the page's thread wakes once a frame, not once a refresh. The
  // renderer's picture goes up with the display's next refresh.
  let timer = 0, lastDescribed = "", touchEndedAt = null;

  function wake() {
    clearTimeout(timer);
    timer = 0;
    if (ended || !M) return;
    M._story_step(performance.now());
    if (M._story_exited()) { end(); return; }
    const drawn = M._story_draw();
    if (drawn) {
      const [ops, count, texts, length] = M.HEAP32.subarray(drawn >> 2, (drawn >> 2) + 4);
      const picture = { ops: M.HEAP32.slice(ops >> 2, (ops >> 2) + count), texts: M.HEAPU8.slice(texts, texts + length) };
      if (tracing) { // and the renderer says when it drew
        picture.touch = touchEndedAt;
        picture.frame = +M.UTF8ToString(M._story_state()).split(" ")[1];
      }
      render(picture, [picture.ops.buffer, picture.texts.buffer]);
      touchEndedAt = null;
      describe();
    }
    schedule();
  }

  // The next wake: a timer for when the session has something due, nothing if it has not.
  function schedule() {
    const due = M._story_next_wake();
    if (due < 0 || document.hidden) return;
    clearTimeout(timer);
    // Whole milliseconds, rounded up: a timer that fires early would have to be set again, and
    // a timer set from a timer's callback waits at least 4 ms.
    timer = setTimeout(wake, Math.max(0, Math.ceil(due - performance.now())));
  }

  // Soon, but once for a burst (pictures arriving, a resize).
  function soon() {
    if (!timer && M && !ended) timer = setTimeout(wake, 0);
  }

  function describe() {
    const text = M.UTF8ToString(M._story_description());
    const controls = JSON.parse(M.UTF8ToString(M._story_controls()));
    const key = text + JSON.stringify(controls);
    if (key === lastDescribed) return;
    lastDescribed = key;
    live.textContent = text;
    controlsBox.replaceChildren(...controls.map((c) => {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = c.label;
      b.style.left = c.rect[0] + "px"; b.style.top = c.rect[1] + "px";
      b.style.width = c.rect[2] + "px"; b.style.height = c.rect[3] + "px";
      b.addEventListener("click", () => { M.ccall("story_tap", "number", ["string"], [c.name]); unlockAudio(); wake(); });
      return b;
    }));
  }

  function end() {
    ended = true;
    clearTimeout(timer);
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
    const dpr = window.devicePixelRatio || 1;
    // The picture's place in device pixels, and its scale in millionths.
    const [x, y, scale] = M.UTF8ToString(M._story_resize(r.width, r.height, dpr)).split(" ").map(Number);
    render({ resize: [...devicePixels(r, dpr), x, y, scale / 1e6] });
    lastDescribed = "";
    soon();
  }

  // ---- events ------------------------------------------------------------------------------
  function pointer(phase, e) {
    if (!M || ended) return;
    const r = canvas.getBoundingClientRect();
    const tapped = M._story_pointer(phase, e.clientX - r.left, e.clientY - r.top);
    if (tapped && tracing) touchEndedAt = e.timeStamp;
    if (phase === 2) unlockAudio();
    if (tapped || phase !== 1) wake();
  }

  function listen() {
    canvas.addEventListener("pointerdown", (e) => { e.preventDefault(); canvas.setPointerCapture(e.pointerId); pointer(0, e); });
    canvas.addEventListener("pointermove", (e) => { if (e.buttons || e.pointerType === "touch") pointer(1, e); });
    canvas.addEventListener("pointerup", (e) => { e.preventDefault(); pointer(2, e); });
    canvas.addEventListener("pointercancel", (e) => pointer(3, e));
    canvas.addEventListener("contextmenu", (e) => e.preventDefault());
    document.addEventListener("touchmove", (e) => e.preventDefault(), { passive: false });
    document.addEventListener("dblclick", (e) => e.preventDefault());
    // Any key press ends the story, and so does the phone's back gesture or button.
    document.addEventListener("keydown", (e) => {
      if (!M || ended) return;
      e.preventDefault();
      M._story_key();
      wake();
    });
    history.pushState({ story: true }, "");
    window.addEventListener("popstate", () => { if (M && !ended) { M._story_key(); wake(); } });
    document.addEventListener("visibilitychange", () => {
      if (!M || ended) return;
      const now = performance.now();
      if (document.hidden) {
        clearTimeout(timer);
        timer = 0;
        hiddenSince = now;
        M._story_suspend(now);
        if (audio && audio.state === "running") audio.suspend();
      } else {
        // Cues waiting for the audio to unlock stood still too.
        if (hiddenSince !== null) for (const rec of sounds.values()) if (!rec.source) rec.cuedAt += now - hiddenSince;
        hiddenSince = null;
        M._story_resume(now);
        if (audio && audio.state === "suspended") audio.resume();
        wake();
      }
    });
    new ResizeObserver(resize).observe(stage);
    document.getElementById("again").addEventListener("click", () => location.reload());
  }

  // ---- start -------------------------------------------------------------------------------
  // The service worker caches the whole site for offline play, and the storage is asked to
  // stay: both are work for the browser that competed with the first picture (the renderer's
  // canvas waits for this thread), so they start once it is drawn and the page is idle.
  function settle() {
    const go = () => {
      if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
      if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    };
    if (window.requestIdleCallback) requestIdleCallback(go, { timeout: 2000 });
    else setTimeout(go, 200);
  }

  async function json(name, fallback) {
    try { const r = await fetch(name); return r.ok ? await r.json() : fallback; } catch (e) { return fallback; }
  }

  async function start() {
    const loading = Promise.all([loadScript("school-story.js").then(() => createStory({ host })), json("settings.json", {}), json("assets.json", []),
      openStore().then(async (store) => [store, await readCheckpoint(store)])]);
    // The first text measured loads the fonts: done while the module downloads and compiles
    // (off this thread), not in the first picture.
    host.measure("Aa", 1);
    host.measure("Aa", 0);
    const [module, settings, files, [store, stored]] = await loading;
    await rendered;  // before the long run of starting the story, which would hold the worker up
    M = module;
    M.host = host;
    db = store;
    for (const f of files) assets.add(f);
    for (const [name, value] of Object.entries(settings)) M.ccall("story_setting", null, ["string", "string"], [name, String(value)]);
    const kind = stored === undefined ? 0 : stored === null ? 1
      : (typeof stored === "number" && Number.isInteger(stored)) ? 2 : 3;
    // ?frames shows each frame's number, for makers.
    const problem = M.UTF8ToString(M.ccall("story_start", "number", ["number", "number", "number", "number"],
      [kind, kind === 2 ? stored : 0, tracing ? 1 : 0, params.has("frames") ? 1 : 0]));
    if (problem) { console.error("school-story: " + problem); document.body.textContent = "school-story: " + problem; return; }
    if (tracing) {
      api.state = () => M.UTF8ToString(M._story_state());
      api.stage = () => M.UTF8ToString(M._story_stage());
      api.memory = () => M.HEAPF32.buffer.byteLength;
      api.targets = () => {
        const r = canvas.getBoundingClientRect();
        const t = JSON.parse(M.UTF8ToString(M._story_targets()));
        for (const k of Object.keys(t)) { t[k][0] += r.left; t[k][1] += r.top; }
        return t;
      };
    }
    listen();
    resize();
    wake(); // the first picture at once
    resolveReady();
  }

  start();
})();
