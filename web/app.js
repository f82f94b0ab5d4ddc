// The page around the story: it starts the story's loop (web/story.js) and its renderer
// (web/render.js), each in a worker where the browser can hand the canvas to one, and compiles
// the story's WebAssembly module for the loop meanwhile; it plays sounds through Web Audio,
// keeps the checkpoint in IndexedDB, opens links, keeps the accessible buttons, and turns
// touches, keys, the back gesture and a hidden page into messages to the loop. While a segment
// plays, the page's thread has nothing to do.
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
  const canvas = document.getElementById("picture");
  const controlsBox = document.getElementById("controls");
  const live = document.getElementById("live");
  let started = false, ended = false;
  let assets = []; // the art pack's files, from assets.json

  // ---- the story's loop and its renderer: in workers where the browser can hand the canvas
  // to one, with a channel between them for the pictures; else both here on the page ----------
  // A script of the site, loaded after this one.
  const loadScript = (src) => new Promise((ok, fail) => {
    const script = document.createElement("script");
    script.src = src;
    script.onload = ok;
    script.onerror = fail;
    document.head.append(script);
  });

  let toSession = null; // posts a message to the story's loop
  const workers = startWorkers();

  function startWorkers() {
    if (canvas.transferControlToOffscreen && window.Worker && window.MessageChannel) {
      try {
        const renderer = new Worker("render.js");
        const session = new Worker("story.js");
        const offscreen = canvas.transferControlToOffscreen();
        const r = stage.getBoundingClientRect(), dpr = window.devicePixelRatio || 1;
        const size = [Math.max(1, Math.round(r.width * dpr)), Math.max(1, Math.round(r.height * dpr))];
        const pictures = new MessageChannel();
        renderer.postMessage({ canvas: offscreen, family: FONT, setPx: FONT_PX, size, port: pictures.port1 }, [offscreen, pictures.port1]);
        session.postMessage({ family: FONT, setPx: FONT_PX, port: pictures.port2 }, [pictures.port2]);
        renderer.onmessage = (e) => fromRenderer(e.data);
        session.onmessage = (e) => fromSession(e.data);
        toSession = (m, transfer) => session.postMessage(m, transfer || []);
        return Promise.resolve();
      } catch (e) { /* both run here instead */ }
    }
    return Promise.all([loadScript("render.js"), loadScript("story.js")]).then(() => {
      let session = null;
      const render = storyRenderer(canvas, FONT, FONT_PX, (m) => (m.loaded || m.broken ? session(m) : fromRenderer(m)));
      session = storySession(createStory, FONT, FONT_PX, fromSession, render);
      toSession = session;
    });
  }

  function fromRenderer(m) {
    if (m.shown) {
      note("shown");
      settle();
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
  let hiddenSince = null;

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

  // ---- what the player sees besides the picture ----------------------------------------------
  // The frame's description for the live region, and what a tap can reach (the controls on
  // stage, or the advert over them) as real buttons.
  function describe(text, controls) {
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
    const r = canvas.getBoundingClientRect();
    // The touch's time goes along for the figures (with ?trace): touch end to the next frame drawn.
    toSession({ pointer: [phase, e.clientX - r.left, e.clientY - r.top, e.timeStamp] });
    if (phase === 2) unlockAudio();
  }

  function key() {
    if (started && !ended) toSession({ key: true });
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
        hiddenSince = now;
        toSession({ hidden: true });
        if (audio && audio.state === "running") audio.suspend();
      } else {
        // Cues waiting for the audio to unlock stood still too.
        if (hiddenSince !== null) for (const rec of sounds.values()) if (!rec.source) rec.cuedAt += now - hiddenSince;
        hiddenSince = null;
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

  async function json(name, fallback) {
    try { const r = await fetch(name); return r.ok ? await r.json() : fallback; } catch (e) { return fallback; }
  }

  // The module is compiled here, off this thread, while the loop's worker starts: the worker
  // only instantiates it.
  function compile() {
    const fetched = fetch("school-story.wasm");
    const compiling = WebAssembly.compileStreaming ? WebAssembly.compileStreaming(fetched)
      : fetched.then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    return compiling.catch(() => null); // the loop's loader then fetches it itself
  }

  async function start() {
    const [module, settings, files, [store, stored]] = await Promise.all([compile(), json("settings.json", {}),
      json("assets.json", []), openStore().then(async (s) => [s, await readCheckpoint(s)]), workers]);
    db = store;
    assets = files;
    const kind = stored === undefined ? 0 : stored === null ? 1
      : (typeof stored === "number" && Number.isInteger(stored)) ? 2 : 3;
    const r = stage.getBoundingClientRect();
    size = `${r.width} ${r.height} ${window.devicePixelRatio}`;
    toSession({ start: { module, settings, files, kind, value: kind === 2 ? stored : 0, trace: tracing,
      frames: params.has("frames"), size: [r.width, r.height, window.devicePixelRatio || 1] } });
    if (tracing) {
      api.state = () => mirror.state;
      api.stage = () => mirror.stage;
      api.memory = () => mirror.memory;
      api.targets = () => {
        const c = canvas.getBoundingClientRect();
        const t = structuredClone(mirror.targets);
        for (const k of Object.keys(t)) { t[k][0] += c.left; t[k][1] += c.top; }
        return t;
      };
    }
  }

  start();
})();
