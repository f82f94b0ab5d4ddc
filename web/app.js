// The page around the story's WebAssembly module: it draws what the painter asks for on a 2D
// canvas, plays sounds through Web Audio, keeps the checkpoint in IndexedDB, turns touches,
// keys, the back gesture and a hidden page into calls on the session, and runs the loop: an
// animation frame only while something is due, nothing at all on a held frame.
"use strict";

(() => {
  const params = new URLSearchParams(location.search);
  const tracing = params.has("trace");
  const FONT = 'system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif';
  const SYNTH_RATE = 22050;

  // The test interface (with ?trace): the trace lines and what the headless mode would print.
  let resolveReady;
  const api = { trace: [], draws: [], tapToDraw: [], ready: new Promise((r) => { resolveReady = r; }) };
  if (tracing) window.schoolStory = api;
  // With ?trace, what a test cannot ask for without a script call of its own (which would count
  // as a user gesture): the audio's state, each sound started, each checkpoint on disk.
  const note = (text) => { if (tracing) console.debug("school-story: " + text); };

  const stage = document.getElementById("stage");
  const canvas = document.getElementById("picture");
  const ctx = canvas.getContext("2d", { alpha: false });
  const controlsBox = document.getElementById("controls");
  const live = document.getElementById("live");
  let view = { x: 0, y: 0, scale: 1 }; // the picture in device pixels
  let dpr = 1;
  let M = null; // the module
  let ended = false;

  // ---- files of the site -------------------------------------------------------------------
  const assets = new Set(); // the art pack's files, from assets.json
  const pictures = new Map(); // name -> Image, loaded or loading

  function loadPicture(name) {
    if (!assets.has(name) || pictures.has(name)) return;
    const img = new Image();
    img.decoding = "async";
    img.onload = () => { if (M) { M._story_invalidate(); kick(); } };
    img.onerror = () => { img.broken = true; console.warn("school-story: warning: cannot read " + name + "; drawing the storyboard instead"); };
    img.src = name;
    pictures.set(name, img);
  }

  // ---- the canvas the painter draws on (picture coordinates) ---------------------------------
  const colour = (c, a) => `rgba(${(c >> 16) & 255},${(c >> 8) & 255},${c & 255},${a / 255})`;
  const px = (size) => Math.max(1, Math.round(size * view.scale));
  const font = (size, bold) => `${bold ? "bold " : ""}${px(size)}px ${FONT}`;
  const X = (v) => view.x + v * view.scale;
  const Y = (v) => view.y + v * view.scale;

  const host = {
    fill(x, y, w, h, c, a) {
      ctx.fillStyle = colour(c, a);
      ctx.fillRect(X(x), Y(y), w * view.scale, h * view.scale);
    },
    roundedBox(x, y, w, h, r, c, a) {
      const s = view.scale, left = X(x), top = Y(y), W = w * s, H = h * s;
      const rad = Math.min(r * s, W / 2, H / 2);
      ctx.fillStyle = colour(c, a);
      ctx.beginPath();
      ctx.moveTo(left + rad, top);
      ctx.arcTo(left + W, top, left + W, top + H, rad);
      ctx.arcTo(left + W, top + H, left, top + H, rad);
      ctx.arcTo(left, top + H, left, top, rad);
      ctx.arcTo(left, top, left + W, top, rad);
      ctx.closePath();
      ctx.fill();
    },
    measure(text, size, bold) {
      ctx.font = font(size, bold);
      const w = Math.ceil(ctx.measureText(text).width);
      return w * 65536 + Math.ceil(px(size) * 1.2);
    },
    text(text, x, y, size, c, bold) {
      ctx.font = font(size, bold);
      ctx.fillStyle = colour(c, 255);
      ctx.textBaseline = "top";
      ctx.fillText(text, X(x), Y(y) + px(size) * 0.1);
    },
    picture(name, x, y, w, h) {
      loadPicture(name);
      const m = /^frames\/(\d+)\.png$/.exec(name);
      if (m) { // the next frames fetched ahead
        for (let f = +m[1] + 1; f <= +m[1] + 5; ++f) loadPicture(`frames/${String(f).padStart(4, "0")}.png`);
      }
      const img = pictures.get(name);
      if (!img || !img.complete || img.broken || !img.naturalWidth) return 0;
      ctx.drawImage(img, X(x), Y(y), w * view.scale, h * view.scale);
      return 1;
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
  function readCheckpoint() {
    if (!db) return Promise.resolve(undefined);
    return new Promise((resolve) => {
      const get = db.transaction("lastFrame", "readonly").objectStore("lastFrame").get("gotoLastFrame");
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
  let frameRequested = false, timer = 0, lastDescribed = "";

  function kick() {
    if (frameRequested || ended || !M) return;
    clearTimeout(timer);
    frameRequested = true;
    requestAnimationFrame(onFrame);
  }

  function onFrame() {
    frameRequested = false;
    if (ended) return;
    M._story_step(performance.now());
    if (M._story_exited()) { end(); return; }
    if (M._story_draw()) {
      if (tracing) measured(performance.now());
      describe();
    }
    schedule();
  }

  // With ?trace, when pictures went up and how long after a touch ended (bench/web_figures.mjs).
  let touchEndedAt = null;
  function measured(now) {
    api.draws.push(now);
    if (touchEndedAt !== null) api.tapToDraw.push(now - touchEndedAt);
    touchEndedAt = null;
  }

  // The next wake: an animation frame when it is close, a timer before that, nothing if none.
  function schedule() {
    const wake = M._story_next_wake();
    if (wake < 0 || document.hidden) return;
    const wait = wake - performance.now();
    clearTimeout(timer);
    if (wait <= 12) kick();
    else timer = setTimeout(kick, wait - 8);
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
      b.addEventListener("click", () => { M.ccall("story_tap", "number", ["string"], [c.name]); unlockAudio(); kick(); });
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

  function resize() {
    const r = stage.getBoundingClientRect();
    dpr = window.devicePixelRatio || 1;
    canvas.width = Math.max(1, Math.round(r.width * dpr));
    canvas.height = Math.max(1, Math.round(r.height * dpr));
    const [x, y, scale] = M.UTF8ToString(M._story_resize(r.width, r.height, dpr)).split(" ").map(Number);
    view = { x, y, scale: scale / 1e6 };
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    lastDescribed = "";
    kick();
  }

  // ---- events ------------------------------------------------------------------------------
  function pointer(phase, e) {
    if (!M || ended) return;
    const r = canvas.getBoundingClientRect();
    const tapped = M._story_pointer(phase, e.clientX - r.left, e.clientY - r.top);
    if (tapped && tracing) touchEndedAt = e.timeStamp;
    if (phase === 2) unlockAudio();
    if (tapped || phase !== 1) kick();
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
      kick();
    });
    history.pushState({ story: true }, "");
    window.addEventListener("popstate", () => { if (M && !ended) { M._story_key(); kick(); } });
    document.addEventListener("visibilitychange", () => {
      if (!M || ended) return;
      const now = performance.now();
      if (document.hidden) {
        hiddenSince = now;
        M._story_suspend(now);
        if (audio && audio.state === "running") audio.suspend();
      } else {
        // Cues waiting for the audio to unlock stood still too.
        if (hiddenSince !== null) for (const rec of sounds.values()) if (!rec.source) rec.cuedAt += now - hiddenSince;
        hiddenSince = null;
        M._story_resume(now);
        if (audio && audio.state === "suspended") audio.resume();
        kick();
      }
    });
    new ResizeObserver(resize).observe(stage);
    document.getElementById("again").addEventListener("click", () => location.reload());
  }

  // ---- start -------------------------------------------------------------------------------
  async function json(name, fallback) {
    try { const r = await fetch(name); return r.ok ? await r.json() : fallback; } catch (e) { return fallback; }
  }

  async function start() {
    if ("serviceWorker" in navigator) navigator.serviceWorker.register("sw.js").catch(() => {});
    if (navigator.storage && navigator.storage.persist) navigator.storage.persist().catch(() => {});
    const [module, settings, files, store] = await Promise.all([
      createStory({ host }), json("settings.json", {}), json("assets.json", []), openStore()]);
    M = module;
    M.host = host;
    db = store;
    for (const f of files) assets.add(f);
    for (const [name, value] of Object.entries(settings)) M.ccall("story_setting", null, ["string", "string"], [name, String(value)]);
    const stored = await readCheckpoint();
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
    onFrame();  // the first picture at once, not at the next animation frame
    resolveReady();
  }

  start();
})();
