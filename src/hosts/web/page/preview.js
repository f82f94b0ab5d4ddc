// The page under a maker's preview (?preview, as `school-story preview --web` serves it): the
// story from the files on disk in place of the site's own, read from preview/story, and
// preview/status asked a few times a second with the frame the story is on. After a good edit
// the page reloads itself at the frame the preview gives (?frame=N&play=0|1) and shows what
// changed there for a while; while the files have errors, the findings stand over the picture
// (in the words of `check`) and the last good story plays on. Under a preview the page neither
// reads nor writes the player's checkpoint (boot.js) and registers no service worker (main.js).
//
// `storyPreview` is null on the real site; else { story, at(frame, playing) }, where `story`
// resolves to what the loop's start message carries: the three snapshots, the frame to go on at
// (0: the start) and whether to play on there.
"use strict";

const storyPreview = (() => {
  const params = new URLSearchParams(location.search);
  if (!params.has("preview")) return null;
  const POLL_MS = 150; // how often the page asks whether the files changed
  const NOTES_MS = 6000; // how long what changed stays up after a reload
  const NOTES_KEY = "school-story-preview-notes"; // this tab's, for the page it reloads into
  let version = null; // the story's version, as the preview numbered it
  let frame = Number(params.get("frame")) || 1, playing = false;

  const story = fetch("preview/story", { cache: "no-store" }).then((r) => {
    if (!r.ok) throw new Error("HTTP " + r.status);
    return r.arrayBuffer();
  }).then((buffer) => {
    // A line of JSON with the version and the snapshots' lengths, then the snapshots.
    const bytes = new Uint8Array(buffer);
    const end = bytes.indexOf(10);
    const head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, end)));
    let at = end + 1;
    const part = (length) => bytes.slice(at, (at += length));
    version = head.version;
    setTimeout(ask, POLL_MS);
    return { scenes: part(head.scenes), presentation: part(head.presentation), storyboard: part(head.storyboard),
      frame: Number(params.get("frame")) || 0, play: params.get("play") === "1" };
  }).catch((e) => {
    throw new Error(`the preview's story cannot be read (${e.message}): is school-story preview --web still running?`);
  });

  // A box of lines over the picture, at its top (the findings) or its bottom (what changed).
  function box(id, top, colour) {
    let b = document.getElementById(id);
    if (!b) {
      b = document.createElement("div");
      b.id = id;
      b.setAttribute("role", "status");
      b.style.cssText = `position:fixed;left:8px;right:8px;${top ? "top" : "bottom"}:8px;z-index:10;padding:8px 12px;` +
        `border-radius:10px;background:${colour};color:#fff;font:13px/1.35 system-ui,sans-serif;white-space:pre-wrap;` +
        "overflow-wrap:anywhere;pointer-events:none;max-height:60%;overflow:hidden";
      document.body.appendChild(b);
    }
    return b;
  }
  function show(id, top, colour, heading, lines) {
    const b = document.getElementById(id);
    if (!lines.length) { if (b) b.hidden = true; return; }
    const shown = box(id, top, colour);
    shown.replaceChildren();
    const h = document.createElement("strong");
    h.textContent = heading;
    shown.append(h, "\n" + lines.join("\n"));
    shown.hidden = false;
  }

  // What changed, told by the page this one reloaded from.
  const notes = JSON.parse(sessionStorage.getItem(NOTES_KEY) || "[]");
  sessionStorage.removeItem(NOTES_KEY);
  if (notes.length) {
    addEventListener("DOMContentLoaded", () => {
      show("preview-notes", false, "rgba(29,53,87,.92)", "Reloaded", notes);
      setTimeout(() => show("preview-notes", false, "", "", []), NOTES_MS);
    });
  }

  async function ask() {
    try {
      const r = await fetch(`preview/status?version=${version}&frame=${frame}&playing=${playing ? 1 : 0}`, { cache: "no-store" });
      const s = await r.json();
      show("preview-findings", true, "rgba(139,26,26,.92)", "Errors: the last good story plays on", s.findings);
      if (s.version !== version && "at" in s) {
        sessionStorage.setItem(NOTES_KEY, JSON.stringify(s.notes));
        const next = new URLSearchParams(location.search);
        next.set("frame", s.at);
        next.set("play", s.play ? "1" : "0");
        location.replace("?" + next.toString());
        return;
      }
    } catch (e) {
      // The preview is not answering (stopped, or restarting): asked again.
    }
    setTimeout(ask, POLL_MS);
  }

  return {
    story,
    // Where the story is, from the loop.
    at(f, p) { frame = f; playing = p; },
  };
})();
