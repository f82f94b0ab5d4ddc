// The story's sounds through Web Audio: cues from the story's loop by handle, the art pack's
// sounds (or the module's synthesised ones), and the audio unlocked by the first tap.
// Implements: play from a position with a loop count, stop one, stop all; a cue that came while
// the audio could not run yet starts from where it would be by now, and stands still while the
// story does (a hidden page); the sound switch, a gain every
// sound goes through, kept in the browser's local storage (apart from the checkpoint's database).
//
// Web Audio holds a decoded sound whole, as 32-bit samples: a music track of two and a half
// minutes in stereo is 50 MB of the page's memory decoded, from under a megabyte in the pack. So
// a long file of the pack (a music track) is played from its bytes by a media element, which
// decodes as it goes, routed into the same gain; the effects, and a file the element cannot
// play, are decoded whole. The decoded sounds and the tracks' bytes are kept within a bound: what
// a cue plays stays, past it the longest unused of the rest goes, to be fetched again when next
// cued.
//
// A site built without an art pack (SITE_PACK false) has no pack to fetch: its sounds are all the
// module's, and what reads, checks and streams the pack's files is left out of it.
"use strict";

// The sound switch's setting in local storage: "off" or "on".
const SOUND_SETTING = "school-story:sound";
const SOUND_BUDGET = 16 * 1024 * 1024; // the decoded sounds and streamed tracks' bytes kept

function soundMutedSetting() {
  try { return localStorage.getItem(SOUND_SETTING) === "off"; } catch (e) { return false; }
}

// `files`: the art pack's files; `synthesise(asset)`: asks the loop for the module's samples
// of an asset, which come back through `synthesised`.
function pageAudio(note, synthesise) {
  // The audio context is made by the first tap itself: every browser lets a context made
  // inside a user gesture run, and none lets one run before.
  const Audio = window.AudioContext || window.webkitAudioContext;
  let audio = null;
  let files = [];
  const STREAMED = 256 * 1024; // a file of more bytes is played from its bytes (the effects are tens of KB)
  // asset -> AudioBuffer (null: silence), a track { url, duration, bytes } played from its
  // bytes, or a promise while either comes; the latest used last.
  const buffers = new Map();
  const sounds = new Map(); // handle -> { asset, startMs, loops, cuedAt, source }
  const synthesising = new Map(); // asset -> what the samples are waited for by
  // Since when the story has stood still: cues waiting for the audio to unlock stand still with it.
  let stillSince = null;
  // The sound switch: every sound goes through one gain, 0 while muted.
  let muted = soundMutedSetting(), gain = null;
  const output = () => {
    if (!gain) {
      gain = audio.createGain();
      gain.gain.value = muted ? 0 : 1;
      gain.connect(audio.destination);
    }
    return gain;
  };

  const held = (buf) => (!buf || buf instanceof Promise ? 0 : SITE_PACK && buf.url ? buf.bytes : buf.length * buf.numberOfChannels * 4);
  // A sound come, kept as the latest used; then the longest unused of those no cue plays go
  // until the rest fit the bound.
  function keep(asset, buf) {
    buffers.delete(asset);
    buffers.set(asset, buf);
    const cued = new Set([...sounds.values()].map((rec) => rec.asset));
    let bytes = 0;
    for (const b of buffers.values()) bytes += held(b);
    for (const [name, b] of buffers) {
      if (bytes <= SOUND_BUDGET) break;
      if (!held(b) || cued.has(name)) continue;
      buffers.delete(name);
      if (SITE_PACK && b.url) URL.revokeObjectURL(b.url);
      bytes -= held(b);
    }
    return buf;
  }

  // A track's bytes as one a media element plays, once the element has read its length; fails
  // where the element cannot play it.
  function track(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const probe = document.createElement("audio");
    probe.preload = "metadata";
    return new Promise((ok, fail) => {
      const refused = () => { URL.revokeObjectURL(url); fail(new Error("not playable by a media element")); };
      probe.onloadedmetadata = () => (Number.isFinite(probe.duration) && probe.duration > 0
        ? ok({ url, duration: probe.duration, bytes: bytes.byteLength }) : refused());
      probe.onerror = refused;
      probe.src = url;
    }).finally(() => { probe.removeAttribute("src"); probe.load(); });
  }

  function bufferFor(asset) {
    if (buffers.has(asset)) {
      const buf = buffers.get(asset);
      buffers.delete(asset); // the latest use last
      buffers.set(asset, buf);
      return buf;
    }
    const file = SITE_PACK && ["ogg", "wav"].map((e) => `sounds/${asset}.${e}`).find((f) => files.includes(f));
    if (SITE_PACK && file) {
      // Checked against the art pack's limits before it is decoded (sound_check.js).
      const type = file.endsWith(".ogg") ? "audio/ogg" : "audio/wav";
      const pending = fetch(file).then(checkedSound)
        .then((b) => (b.byteLength > STREAMED ? track(b, type).catch(() => audio.decodeAudioData(b)) : audio.decodeAudioData(b)))
        .then((buf) => keep(asset, buf))
        .catch((e) => {
          const why = (e && e.name === "Error" ? e.message : e && e.name) || e;
          console.warn(`school-story: warning: cannot read ${file} (${why}); playing the synthesised sound instead`);
          return fromModule(asset);
        });
      buffers.set(asset, pending);
      return pending;
    }
    buffers.set(asset, fromModule(asset));
    return buffers.get(asset);
  }

  function fromModule(asset) {
    return new Promise((ok) => {
      synthesising.set(asset, ok);
      synthesise(asset);
    }).then((buf) => keep(asset, buf));
  }

  // Starts a cued sound where it would be by now.
  function startSound(handle, rec) {
    rec.starting = true;
    const buf = bufferFor(rec.asset);
    if (!buf) return;
    if (buf instanceof Promise) { buf.then(() => { if (sounds.get(handle) === rec) startSound(handle, rec); }); return; }
    if (SITE_PACK && buf.url) { startTrack(handle, rec, buf); return; }
    const from = Math.min(rec.startMs / 1000, buf.duration);
    const at = cuePosition(buf.duration, from, rec.loops, (performance.now() - rec.cuedAt) / 1000);
    if (!at) { sounds.delete(handle); return; }
    const source = audio.createBufferSource();
    source.buffer = buf;
    if (rec.loops > 0) {
      source.loop = true;
      source.loopStart = from;
      source.loopEnd = buf.duration;
    }
    source.connect(output());
    source.start(0, at.offset);
    note("sound " + rec.asset);
    if (rec.loops > 0 && at.secondsLeft !== Infinity) source.stop(audio.currentTime + at.secondsLeft);
    source.onended = () => { if (sounds.get(handle) === rec) sounds.delete(handle); };
    rec.source = source;
  }

  // A track played from its bytes as a buffer's sound is played: from where it would be by now,
  // again from its start position for each of its loops (1000 and more: for good); told once
  // it plays.
  function startTrack(handle, rec, buf) {
    const from = Math.min(rec.startMs / 1000, buf.duration);
    const at = cuePosition(buf.duration, from, rec.loops, (performance.now() - rec.cuedAt) / 1000);
    if (!at) { sounds.delete(handle); return; }
    let left = rec.loops >= 1000 ? Infinity : rec.loops - at.playsDone; // plays after this one
    const element = document.createElement("audio");
    element.src = buf.url;
    const node = audio.createMediaElementSource(element);
    node.connect(output());
    const source = {
      element,
      stop() {
        element.onended = null;
        element.pause();
        node.disconnect();
        element.removeAttribute("src");
        element.load();
      },
    };
    element.loop = left === Infinity && from === 0; // the element's own loop, without a gap
    element.onended = () => {
      if (sounds.get(handle) !== rec) return;
      if (left > 0) {
        left -= 1;
        element.currentTime = from;
        element.play().catch(() => {});
        return;
      }
      source.stop();
      sounds.delete(handle);
    };
    element.currentTime = at.offset;
    rec.source = source;
    // Where the browser will not let the element play (a cue outside a tap, on some), the track
    // is decoded whole after all, and played as the effects are.
    element.play().then(() => { if (rec.source === source) note("sound " + rec.asset); }, () => {
      if (rec.source !== source) return;
      source.stop();
      fetch(buf.url).then((r) => r.arrayBuffer()).then((b) => audio.decodeAudioData(b)).then((decoded) => {
        if (buffers.get(rec.asset) === buf) { URL.revokeObjectURL(buf.url); keep(rec.asset, decoded); }
        if (sounds.get(handle) === rec && rec.source === source) startSound(handle, rec);
      }, () => {});
    });
  }
  // The tracks playing stand still while the audio does.
  const tracks = () => [...sounds.values()].filter((rec) => rec.source && rec.source.element).map((rec) => rec.source.element);

  // The cues that came while the audio could not run yet, each from where it has got to.
  function startWaiting() {
    if (audio.state !== "running") return;
    for (const [h, rec] of sounds) if (!rec.starting) startSound(h, rec);
  }

  function stop(handle) {
    const rec = sounds.get(handle);
    if (rec && rec.source) try { rec.source.stop(); } catch (e) { /* already ended */ }
    sounds.delete(handle);
  }

  const self = {
    ...(SITE_PACK ? { setFiles(list) { files = list; } } : {}),
    // The sound switch, from the story's loop: kept, and heard at once; the sounds play on.
    setMuted(on) {
      muted = on;
      try { localStorage.setItem(SOUND_SETTING, on ? "off" : "on"); } catch (e) { /* kept for this visit */ }
      if (audio) output().gain.value = on ? 0 : 1;
      // The gain as Web Audio has it (none yet before the first tap makes the audio).
      note("sound " + (on ? "off" : "on") + " gain " + (gain ? gain.gain.value : "none"));
    },
    muted() { return muted; },
    play(handle, asset, startMs, loops) {
      const rec = { asset, startMs, loops, cuedAt: performance.now(), source: null };
      sounds.set(handle, rec);
      if (audio && audio.state === "running") startSound(handle, rec);
    },
    stop,
    stopAll() { for (const h of [...sounds.keys()]) stop(h); },
    // The module's samples of an asset (none: silence).
    synthesised(asset, samples, rate) {
      let buf = null;
      if (samples && samples.length) {
        buf = audio.createBuffer(1, samples.length, rate);
        buf.copyToChannel(samples, 0);
      }
      const ok = synthesising.get(asset);
      synthesising.delete(asset);
      if (ok) ok(buf);
    },
    // From a tap: the gesture that lets the audio run.
    unlock() {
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
    },
    // The story stands still from `now` (on the page's clock).
    standsStill(now) {
      if (stillSince === null) stillSince = now;
    },
    // The story goes on.
    goesOn() {
      if (stillSince === null || document.hidden) return;
      const now = performance.now();
      for (const rec of sounds.values()) if (!rec.source) rec.cuedAt += now - stillSince;
      stillSince = null;
    },
    hidden() {
      self.standsStill(performance.now());
      if (SITE_PACK) for (const element of tracks()) element.pause();
      if (audio && audio.state === "running") audio.suspend();
    },
    visible() {
      self.goesOn();
      if (audio && audio.state === "suspended") audio.resume();
      if (SITE_PACK) for (const element of tracks()) element.play().catch(() => {});
    },
    end() {
      self.stopAll();
      if (audio) audio.suspend();
    },
  };
  return self;
}
