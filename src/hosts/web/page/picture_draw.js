// The painter's drawing commands (CANVAS_OPS, from the list in web_canvas.h) drawn on a 2D
// context: the renderer's pictures and the page's first pictures alike.
"use strict";

// `family` and `setPx`: the font family text is measured in and the one size it is set at (then
// scaled to the size asked for: a font of a new size costs the browser about a millisecond,
// and a picture has texts of a dozen sizes). `picture(name, x, y, w, h)`: draws an art pack's
// picture in device pixels; without it a picture command ends the drawing.
function pictureDrawer(ctx, family, setPx, picture) {
  let font = "";
  const colour = (c, a) => `rgba(${(c >> 16) & 255},${(c >> 8) & 255},${c & 255},${a / 255})`;
  let view = { x: 0, y: 0, w: 0, h: 0, scale: 1 };
  const X = (v) => view.x + v * view.scale;
  const Y = (v) => view.y + v * view.scale;

  function roundedBox(x, y, w, h, r) {
    const s = view.scale, left = X(x), top = Y(y), W = w * s, H = h * s;
    const rad = Math.min(r * s, W / 2, H / 2);
    ctx.beginPath();
    ctx.moveTo(left + rad, top);
    ctx.arcTo(left + W, top, left + W, top + H, rad);
    ctx.arcTo(left + W, top + H, left, top + H, rad);
    ctx.arcTo(left, top + H, left, top, rad);
    ctx.arcTo(left, top, left + W, top, rad);
    ctx.closePath();
    ctx.fill();
  }

  // What each drawing command does with its numbers.
  const does = {
    Fill: ([x, y, w, h, rgb, alpha]) => {
      ctx.fillStyle = colour(rgb, alpha);
      ctx.fillRect(X(x), Y(y), w * view.scale, h * view.scale);
    },
    RoundedBox: ([x, y, w, h, radius, rgb, alpha]) => {
      ctx.fillStyle = colour(rgb, alpha);
      roundedBox(x, y, w, h, radius);
    },
    Text: ([offset, length, x, y, size, rgb, bold], text) => {
      const f = `${bold ? "bold " : ""}${setPx}px ${family}`;
      if (f !== font) ctx.font = font = f;
      ctx.fillStyle = colour(rgb, 255);
      ctx.textBaseline = "top";
      const device = Math.max(1, Math.round(size * view.scale)), k = device / setPx;
      ctx.setTransform(k, 0, 0, k, X(x), Y(y) + device * 0.1);
      ctx.fillText(text(offset, length), 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    },
    Picture: picture && (([offset, length, x, y, w, h], text) =>
      picture(text(offset, length), X(x), Y(y), w * view.scale, h * view.scale)),
  };
  const byCode = [];
  for (const [name, [code, numbers]] of Object.entries(CANVAS_OPS)) {
    if (does[name]) byCode[code] = [does[name], numbers];
  }

  return {
    // The picture's place in device pixels, { x, y, w, h, scale }.
    place(at) { view = at; },
    // A resized canvas forgets its font.
    forgetFont() { font = ""; },
    // `ops`: the commands and their numbers, one after another (an Array or an Int32Array);
    // `text(offset, length)`: a text of the picture's.
    draw(ops, text) {
      for (let i = 0; i < ops.length;) {
        const op = byCode[ops[i]];
        if (!op) break;
        op[0](ops.slice(i + 1, i + 1 + op[1]), text);
        i += 1 + op[1];
      }
      // The letterbox black again: the painter's backdrop reaches past the picture's edge, and
      // what it left there would stay on later frames.
      const { x, y, w, h } = view, W = ctx.canvas.width, H = ctx.canvas.height;
      ctx.fillStyle = "#000";
      if (y > 0) ctx.fillRect(0, 0, W, y);
      if (y + h < H) ctx.fillRect(0, y + h, W, H - y - h);
      if (x > 0) ctx.fillRect(0, y, x, h);
      if (x + w < W) ctx.fillRect(x + w, y, W - x - w, h);
    },
  };
}
