// The art pack's layout.txt for the story's loop: the rectangles its pictures draw the controls
// in, which the module places them by, as the window does. Read no further than the art pack's
// bound (PICTURE_LIMITS.layout, from src/artpack/limits.h): anything longer is no layout of this
// app's, and the module says so.
"use strict";

// The file's bytes (at most one past the bound), or null when the pack has none or it cannot be
// fetched, in which case the controls stand where their roles put them.
async function packLayout(files, base) {
  if (!files.includes("layout.txt")) return null;
  try {
    const r = await fetch(new URL("layout.txt", base));
    if (!r.ok) throw new Error("HTTP " + r.status);
    const reader = r.body.getReader();
    const pieces = [];
    let length = 0;
    while (length <= PICTURE_LIMITS.layout) {
      const { done, value } = await reader.read();
      if (done) break;
      pieces.push(value);
      length += value.length;
    }
    if (length > PICTURE_LIMITS.layout) reader.cancel().catch(() => {});
    return new Uint8Array(await new Blob(pieces).arrayBuffer()).subarray(0, PICTURE_LIMITS.layout + 1);
  } catch (e) {
    console.warn(`school-story: warning: cannot read layout.txt (${e.message}); the controls stand in their usual places`);
    return null;
  }
}
