// The story's loop: the WebAssembly module, what it asks of its host, and the timer that steps a
// play segment frame by frame. It runs in a worker of its own, beside the renderer's
// (render.js), so that the page's thread has nothing to do while a segment plays; where the
// browser cannot hand a canvas to a worker, or the workers failed to start, on the page. The
// site's loop script is the module's loader followed by this file.
//
// Its messages in and out are declared in messages.js.
"use strict";

// `family` and `setPx`: the renderer's font and the one size text is measured and set in;
// `origin`: the page's performance.timeOrigin, which the session's clock counts from.
function storySession(createStory, family, setPx, toPage, toRenderer, origin = performance.timeOrigin) {
  const SYNTH_RATE = 22050;
  let M = null; // the module
  // `running`: a story runs in the module.
  let running = false, ended = false, tracing = false, hidden = false;
  // A maker's preview, and the state last told of: only in the makers' build (SITE_PREVIEW).
  let previewing = false, previewAt = "";
  // The session's clock: the page's performance.now(), in a worker too (a worker's own clock
  // starts later), so that times the page and the loop tell each other keep their meaning.
  const shift = performance.timeOrigin - origin;
  const clock = () => performance.now() + shift;
  // While the story starts, the time its frame 1 went up as the page was read (first_frames.js):
  // the session's clock starts there, and its first step enters every frame due since.
  let startingAt = null;

  // ---- text, measured with the renderer's font, at the one size it sets text in ----------------
  // Widths grow in proportion to the size, and each size measured would cost the browser a font
  // of its own (most of a first picture's time went there).
  const measurer = (typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1) : document.createElement("canvas")).getContext("2d");
  let measureFont = "";
  function measure(text, bold) {
    const f = `${bold ? "bold " : ""}${setPx}px ${family}`;
    if (f !== measureFont) measurer.font = measureFont = f;
    return measurer.measureText(text).width / setPx; // the width for each pixel of font size
  }
  // The first text measured loads the fonts: done while the module is on its way.
  measure("Aa", 1);
  measure("Aa", 0);

  // ---- the art pack's pictures, held by the renderer ------------------------------------------
  // A site built without an art pack (SITE_PACK false) has no pack to fetch: everything of this
  // part, and of offline by episode below, is left out of it, and its module has none of the
  // exports they call (story_plan, story_episodes, story_layout, story_picture_arrived).
  const assets = SITE_PACK && new Set(); // the art pack's files, from assets.json
  const pictures = SITE_PACK && new Map(); // name -> "loading", "ready" or "broken", as the renderer said
  // The pictures the picture on screen would have drawn and were on their way: it is drawn again
  // when one of them arrives, and for no other (the plan's pictures arrive by the dozen).
  let awaited = SITE_PACK && new Set();

  const PLANNED = 32; // frames' pictures the plan looks ahead to
  let lastPlan = "";
  // A packed pack holds frames/0081.webp where a pack as drawn has frames/0081.png.
  function fileOf(name) {
    const webp = name.replace(/\.png$/, ".webp");
    return assets.has(webp) ? webp : assets.has(name) ? name : null;
  }
  // The ads' pictures, kept for good once fetched.
  function loadPicture(name) {
    const file = fileOf(name);
    if (!file || pictures.has(name)) return;
    pictures.set(name, "loading");
    toRenderer(message("load", name, file));
  }
  // The frames' pictures the story can reach from where it is, most urgent first, told to the
  // renderer whenever they change: it fetches them in that order and cancels the rest.
  function plan() {
    const names = M.UTF8ToString(M._story_plan(PLANNED));
    if (names === lastPlan) return;
    lastPlan = names;
    const list = [];
    for (const name of names.split(" ")) {
      const file = fileOf(name);
      if (file && pictures.get(name) !== "broken") list.push([name, file]);
    }
    toRenderer(message("want", list, M.UTF8ToString(M._story_state()).endsWith(" playing")));
  }

  // ---- offline by episode ----------------------------------------------------------------------
  // The episode being played: when it changes, the page is told its pictures and the next
  // episode's, in the order the story reaches them, for the service worker to store while the
  // player plays (sw.js). The front screens are episode 0, the closing credits count with 17.
  let episodes = null, stockedFor = -1;
  function episodeRanges() {
    const ranges = [];
    let seen = false;
    for (const line of M.UTF8ToString(M._story_episodes()).split("\n")) {
      if (!line) continue;
      const [first, last, episode] = line.split(" ").map(Number);
      seen = seen || episode > 0;
      ranges.push([first, last, episode || (seen ? 17 : 0)]);
    }
    return ranges;
  }
  function stock() {
    if (previewing || !assets.size) return;
    const frame = +M.UTF8ToString(M._story_state()).split(" ")[1];
    if (!episodes) episodes = episodeRanges();
    const of = (f) => { const r = episodes.find(([a, b]) => f >= a && f <= b); return r ? r[2] : 0; };
    const episode = of(frame);
    if (episode === stockedFor) return;
    stockedFor = episode;
    const ahead = [], before = [], next = [];
    for (const file of assets) {
      const m = /^frames\/(\d+)\.(png|webp)$/.exec(file);
      if (!m || fileOf(`frames/${m[1]}.png`) !== file) continue;
      const f = +m[1], e = of(f);
      if (e === episode) (f >= frame ? ahead : before).push([f, file]);
      else if (e === episode + 1) next.push([f, file]);
    }
    const order = (list) => list.sort((a, b) => a[0] - b[0]).map(([, file]) => file);
    toPage(message("stock", episode, episodes, [...order(ahead), ...order(before), ...order(next)]));
  }

  // ---- what the module asks of its host (picture coordinates) ----------------------------------
  let lines = []; // trace lines not yet told to the page
  // What a wake asks of the page goes after what the page is told of the wake's frame: a sound
  // the page starts, or a checkpoint it stores, is then one of the frame it has been told of.
  let waking = false, outbox = [];
  const post = (m) => (waking ? outbox.push(m) : toPage(m));
  const host = {
    now: () => (startingAt !== null ? startingAt : clock()),
    measure,
    // 1: the renderer holds it; 2: not yet, but it may come; 0: it never will.
    picture(name) {
      if (!SITE_PACK) return 0; // no pack: the storyboard's art
      const state = pictures.get(name);
      const answer = state === "ready" ? 1 : state === "broken" || !fileOf(name) ? 0 : 2;
      if (answer === 2) awaited.add(name);
      return answer;
    },
    prepareAd(interstitial) { if (SITE_PACK) loadPicture(interstitial ? "ads/interstitial.png" : "ads/banner.png"); },
    soundPlay(handle, asset, startMs, loops) { post(message("soundPlay", handle, asset, startMs, loops)); },
    soundStop(handle) { post(message("soundStop", handle)); },
    soundStopAll() { post(message("soundStopAll")); },
    soundMuted(muted) { post(message("soundMuted", !!muted)); },
    storePut(value) { post(message("store", value)); },
    openLink(url) { post(message("open", url)); },
    line(kind, text) {
      if (kind === 2) { if (tracing) lines.push(text); }
      else post(message("log", kind, text));
    },
  };

  // ---- the loop ------------------------------------------------------------------------------
  // A frame of a play segment is stepped and drawn at its deadline by a timer: at 24 frames a
  // second the intervals stay even on any display (an animation frame would round each one to
  // the display's refresh), and the loop wakes once a frame, not once a refresh. The renderer's
  // picture goes up with the display's next refresh.
  let timer = 0, timerAt = 0, lastDescribed = "", touchEndedAt = null; // timerAt: when `timer` wakes

  function wake() {
    clearTimeout(timer);
    timer = 0;
    if (ended || !running) return;
    waking = true;
    try {
      step();
    } finally {
      waking = false;
      for (const m of outbox) toPage(m);
      outbox = [];
    }
  }

  function step() {
    M._story_step(clock());
    if (SITE_PACK && !M._story_exited()) { plan(); stock(); }
    if (M._story_exited()) {
      ended = true;
      tell(true);
      toPage(message("ended", M.UTF8ToString(M._story_next_time())));
      return;
    }
    // With ?trace: "state F held" or "state F playing".
    const state = tracing ? M.UTF8ToString(M._story_state()) : "";
    const before = awaited;
    if (SITE_PACK) awaited = new Set();
    const drawn = M._story_draw();
    if (SITE_PACK && !drawn) awaited = before; // nothing drawn, nothing asked
    if (drawn) {
      const [ops, count, texts, length] = M.HEAP32.subarray(drawn >> 2, (drawn >> 2) + 4);
      const picture = message("picture", M.HEAP32.slice(ops >> 2, (ops >> 2) + count), M.HEAPU8.slice(texts, texts + length));
      if (tracing) { // and the renderer says when it drew
        picture.touch = touchEndedAt;
        picture.frame = +state.split(" ")[1];
      }
      toRenderer(picture, [picture.ops.buffer, picture.texts.buffer]);
      touchEndedAt = null;
      describe();
    }
    schedule();
    if (tracing) tell(!state.endsWith(" playing"));
    if (SITE_PREVIEW && previewing) tellWhere();
  }

  // Under a maker's preview, the frame the story is on, for the page to go on at after an edit.
  function tellWhere() {
    const state = M.UTF8ToString(M._story_state()); // "state F held" or "state F playing"
    if (state === previewAt) return;
    previewAt = state;
    const [, frame, how] = state.split(" ");
    toPage(message("previewAt", Number(frame), how === "playing"));
  }

  // The preview's story, in place of the built-in one: "" or why it cannot be read.
  function loadPreview(p) {
    const parts = [p.scenes, p.presentation, p.storyboard].map((bytes) => {
      const at = M._malloc(Math.max(1, bytes.length));
      M.HEAPU8.set(bytes, at);
      return [at, bytes.length];
    });
    const problem = M.UTF8ToString(M._story_preview_load(...parts.flat()));
    for (const [at] of parts) M._free(at);
    return problem;
  }

  // The next wake: a timer for when the session has something due, nothing if it has not.
  function schedule(afresh) {
    const due = M._story_next_wake();
    clearTimeout(timer);
    timer = 0;
    if (due < 0 || hidden) return;
    // Whole milliseconds, rounded up: a timer that fires early would have to be set again.
    const wait = Math.max(0, Math.ceil(due - clock()));
    // A timer set from a timer's callback, five deep (as a segment's frames are), waits at
    // least 4 ms: one due sooner (a frame just after an advert's event) is set from a message,
    // which starts afresh.
    if (wait < 4 && !afresh) restart.port2.postMessage(0);
    else {
      timerAt = clock() + wait;
      timer = setTimeout(wake, wait);
    }
  }
  const restart = new MessageChannel();
  restart.port1.onmessage = () => { if (running && !ended) schedule(true); };

  // Soon, but once for a burst (pictures arriving, a resize). A wake due later than a frame from
  // now (a held frame's next advertising event, seconds away) is brought forward: a picture that
  // arrives on a held frame goes up at once, not when that timer fires.
  function soon() {
    if (!running || ended || (timer && timerAt - clock() <= 1000 / 24)) return;
    clearTimeout(timer);
    timerAt = clock();
    timer = setTimeout(wake, 0);
  }

  // With ?trace, the trace lines and what the headless mode would print, told to the page: at
  // once when the story waits for the player, a few times a second while a segment plays (a
  // message a frame would be work on the page's thread of its own).
  let telling = 0, lastMirror = "";
  function tell(now) {
    if (!now) {
      if (!telling) telling = setTimeout(() => tell(true), 200);
      return;
    }
    clearTimeout(telling);
    telling = 0;
    const mirror = {
      state: M.UTF8ToString(M._story_state()),
      stage: M.UTF8ToString(M._story_stage()),
      targets: JSON.parse(M.UTF8ToString(M._story_targets())),
      memory: M.HEAPU8.buffer.byteLength,
    };
    const key = JSON.stringify(mirror);
    if (!lines.length && key === lastMirror) return;
    lastMirror = key;
    toPage(message("traced", lines, mirror));
    lines = [];
  }

  function describe() {
    const text = M.UTF8ToString(M._story_description());
    const controls = JSON.parse(M.UTF8ToString(M._story_controls()));
    const key = text + JSON.stringify(controls);
    if (key === lastDescribed) return;
    lastDescribed = key;
    toPage(message("describe", text, controls));
  }

  let size = null; // the canvas's last size, [width, height, dpr]
  function resize([width, height, dpr]) {
    size = [width, height, dpr];
    // The picture's place in device pixels, and its scale in millionths.
    const [x, y, w, h, scale] = M.UTF8ToString(M._story_resize(width, height, dpr)).split(" ").map(Number);
    const device = (v) => Math.max(1, Math.round(v * dpr));
    toRenderer(message("view", device(width), device(height), x, y, w, h, scale / 1e6));
    lastDescribed = "";
    soon();
  }

  async function start(s) {
    tracing = s.trace;
    if (SITE_PACK) {
      for (const f of s.files) assets.add(f);
      for (const name of s.held || []) pictures.set(name, "ready");
    }
    const layout = SITE_PACK && packLayout(s.files, s.base); // fetched while the module starts
    try {
      M = await createStory({ host }, s.module); // compiled by the page (boot.js)
    } catch (e) {
      toPage(message("started", "the story's module cannot start: " + String((e && e.message) || e)));
      return;
    }
    for (const [name, value] of Object.entries(s.settings)) M.ccall(M._story_setting, null, ["string", "string"], [name, String(value)]);
    M._story_sound_muted(s.muted ? 1 : 0);
    const previewProblem = SITE_PREVIEW && s.preview ? loadPreview(s.preview) : "";
    if (previewProblem) { M = null; toPage(message("started", previewProblem)); return; }
    if (SITE_PACK) {
      const text = await layout;
      if (text) { // too long for the module's stack, as a ccall string would go
        const at = M._malloc(text.length);
        M.HEAPU8.set(text, at);
        M._story_layout(at, text.length);
        M._free(at);
      }
    }
    // ?frames shows each frame's number, for makers.
    startingAt = typeof s.shownAt === "number" ? s.shownAt : null;
    const problem = M.UTF8ToString(M.ccall(M._story_start, "number", ["number", "number", "number", "number"],
      [s.kind, s.value, s.trace ? 1 : 0, s.frames ? 1 : 0]));
    startingAt = null;
    if (problem) { M = null; toPage(message("started", problem)); return; }
    running = true;
    if (SITE_PREVIEW) {
      previewing = !!s.preview;
      if (s.preview && s.preview.frame) M._story_preview_go_to(s.preview.frame, s.preview.play ? 1 : 0);
    }
    resize(s.size);
    wake(); // the first picture at once
    // A page hidden as it started: the story stands still until it is shown.
    if (s.hidden) {
      hidden = true;
      clearTimeout(timer);
      timer = 0;
      M._story_suspend(clock());
    }
    if (tracing) tell(true);
    toPage(message("started", ""));
  }

  function synthesise(asset) {
    const at = M.ccall(M._story_synthesise, "number", ["string", "number"], [asset, SYNTH_RATE]);
    const length = M._story_synthesised_length();
    const samples = length ? M.HEAPF32.slice(at >> 2, (at >> 2) + length) : null;
    toPage(message("synthesised", asset, samples, SYNTH_RATE), samples ? [samples.buffer] : []);
  }

  // What the page and the renderer tell the loop; nothing once the story is over.
  const live = (handle) => (m) => { if (!ended) handle(m); };
  const whileRunning = (handle) => live((m) => { if (running) handle(m); });
  return messageReceiver("loop", {
    start: (m) => { start(m); },
    connect: () => {}, // taken by the worker's own start below
    // The renderer's news of the art pack's pictures (none without a pack).
    ...(SITE_PACK ? {
      loaded: live((m) => {
        pictures.set(m.name, "ready");
        // A frame's picture come too late for its turn stands in for the frames after it that
        // still wait for their own (the module says whether it does).
        const standsIn = running && M.ccall(M._story_picture_arrived, "number", ["string"], [m.name]);
        if (running && (awaited.has(m.name) || standsIn)) { M._story_invalidate(); soon(); }
      }),
      dropped: live((m) => { pictures.delete(m.name); }),
      broken: live((m) => {
        pictures.set(m.name, "broken");
        toPage(message("log", 1, "school-story: warning: cannot read " + m.name + " (" + m.problem + "); drawing the storyboard instead"));
      }),
    } : {}),
    pointer: whileRunning((m) => {
      const tapped = M._story_pointer(m.phase, m.x, m.y);
      if (tapped && tracing) touchEndedAt = m.touch;
      if (tapped || m.phase !== 1) wake();
    }),
    tap: whileRunning((m) => {
      M.ccall(M._story_tap, "number", ["string"], [m.name]);
      wake();
    }),
    key: whileRunning(() => {
      M._story_key();
      wake();
    }),
    hidden: whileRunning(() => {
      hidden = true;
      clearTimeout(timer);
      timer = 0;
      M._story_suspend(clock());
    }),
    visible: whileRunning(() => {
      hidden = false;
      M._story_resume(clock());
      wake();
    }),
    resize: whileRunning((m) => { resize([m.width, m.height, m.dpr]); }),
    synthesise: whileRunning((m) => { synthesise(m.asset); }),
  });
}

if (typeof importScripts === "function") {
  // The page's first message brings the renderer's end of a channel, for the pictures.
  self.onmessage = (e) => {
    if (e.data.type !== "connect") return;
    const port = e.data.port;
    const session = storySession(createStory, e.data.family, e.data.setPx,
      (m, transfer) => self.postMessage(m, transfer || []), (m, transfer) => port.postMessage(m, transfer || []),
      e.data.origin);
    port.onmessage = (r) => session(r.data);
    self.onmessage = (r) => session(r.data);
  };
}
