// The player's input on the page, turned into calls the page hands to the story's loop:
// pointers on the stage (in CSS pixels of the stage), any key press and the phone's back gesture
// (each ends the story), a hidden or shown page, and the stage's size.
"use strict";

// `on`: { pointer(phase, x, y, touchTime), key(), hidden(), visible(), resize(w, h, dpr) };
// `live()`: whether the story takes input now.
function pageInput(stage, live, on) {
  let size = "", hidden = document.hidden; // as the story was last told
  const sizeNow = () => {
    const r = stage.getBoundingClientRect();
    return [r.width, r.height, window.devicePixelRatio || 1];
  };
  function resize() {
    const now = sizeNow();
    // The first observation of the stage is the size it already has.
    if (now.join(" ") === size) return;
    size = now.join(" ");
    on.resize(...now);
  }
  function pointer(phase, e) {
    if (!live()) return;
    const r = stage.getBoundingClientRect();
    // The touch's time goes along for the figures (with ?trace): touch end to the next frame drawn.
    on.pointer(phase, e.clientX - r.left, e.clientY - r.top, e.timeStamp);
  }
  function key() {
    if (live()) on.key();
  }
  return {
    // The stage's size now, taken as the size the story starts at (and whether the page is
    // hidden, as the story starts).
    size() {
      hidden = document.hidden;
      const now = sizeNow();
      size = now.join(" ");
      return now;
    },
    listen() {
      // On the stage, which holds the canvas, whichever canvas it is (the accessible buttons over
      // it let pointers through).
      stage.addEventListener("pointerdown", (e) => { e.preventDefault(); stage.setPointerCapture(e.pointerId); pointer(0, e); });
      stage.addEventListener("pointermove", (e) => { if (e.buttons || e.pointerType === "touch") pointer(1, e); });
      stage.addEventListener("pointerup", (e) => { e.preventDefault(); pointer(2, e); });
      stage.addEventListener("pointercancel", (e) => pointer(3, e));
      stage.addEventListener("contextmenu", (e) => e.preventDefault());
      // One finger's moves never scroll or bounce the page; two fingers pinch.
      document.addEventListener("touchmove", (e) => { if (e.touches.length < 2) e.preventDefault(); }, { passive: false });
      document.addEventListener("dblclick", (e) => e.preventDefault());
      // Any key press ends the story, and so does the phone's back gesture or button.
      document.addEventListener("keydown", (e) => {
        if (!live()) return;
        e.preventDefault();
        key();
      });
      history.pushState({ story: true }, "");
      window.addEventListener("popstate", key);
      const visibility = () => {
        if (!live() || document.hidden === hidden) return;
        hidden = document.hidden;
        if (hidden) on.hidden();
        else on.visible();
      };
      document.addEventListener("visibilitychange", visibility);
      visibility(); // hidden or shown while the story started
      new ResizeObserver(resize).observe(stage);
    },
  };
}
