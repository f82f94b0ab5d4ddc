// The story's sounds through Web Audio: cues from the story's loop by handle, the art pack's
// sounds (or the module's synthesised ones), and the audio unlocked by the first tap.
// Implements: play from a position with a loop count, stop one, stop all; a cue that came while
// the audio could not run yet starts from where it would be by now, and stands still while the
// story does (a hidden page); the sound switch, a gain every
// sound goes through, kept in the browser's local storage (apart from the checkpoint's database).
"use strict";

// The sound switch's setting in local storage: "off" or "on".
const SOUND_SETTING = "school-story:sound";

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
  const buffers = new Map(); // asset -> AudioBuffer, or a promise while a file decodes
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

  function bufferFor(asset) {
    if (buffers.has(asset)) return buffers.get(asset);
    const file = ["ogg", "wav"].map((e) => `sounds/${asset}.${e}`).find((f) => files.includes(f));
    if (file) {
      // Checked against the art pack's limits before it is decoded (sound_check.js).
      const pending = fetch(file).then(checkedSound).then((b) => audio.decodeAudioData(b))
        .then((buf) => { buffers.set(asset, buf); return buf; })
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
    }).then((buf) => { buffers.set(asset, buf); return buf; });
  }

  // Starts a cued sound where it would be by now.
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
    source.connect(output());
    source.start(0, offset);
    note("sound " + rec.asset);
    if (rec.loops > 0 && rec.loops < 1000) source.stop(audio.currentTime + (dur - from) * plays - (offset - from));
    source.onended = () => { if (sounds.get(handle) === rec) sounds.delete(handle); };
    rec.source = source;
  }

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
    setFiles(list) { files = list; },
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
      if (audio && audio.state === "running") audio.suspend();
    },
    visible() {
      self.goesOn();
      if (audio && audio.state === "suspended") audio.resume();
    },
    end() {
      self.stopAll();
      if (audio) audio.suspend();
    },
  };
  return self;
}
