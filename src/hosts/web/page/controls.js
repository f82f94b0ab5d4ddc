// What the player sees besides the picture: the frame's description in the live region, and
// what a tap can reach (the controls on stage, or the advert over them) as real buttons over the
// canvas, for a screen reader. A button's click taps what it names.
"use strict";

function pageControls(box, live, tap) {
  let described = "";
  return {
    // The story has ended: nothing more to say or press.
    clear() {
      described = "";
      live.textContent = "";
      box.replaceChildren();
    },
    describe(text, controls) {
      // The same again (the first description of a story started again on the page) changes nothing.
      const key = text + JSON.stringify(controls);
      if (key === described) return;
      described = key;
      live.textContent = text;
      box.replaceChildren(...controls.map((c) => {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = c.label;
        b.style.left = c.rect[0] + "px"; b.style.top = c.rect[1] + "px";
        b.style.width = c.rect[2] + "px"; b.style.height = c.rect[3] + "px";
        b.addEventListener("click", () => tap(c.name));
        return b;
      }));
    },
  };
}
