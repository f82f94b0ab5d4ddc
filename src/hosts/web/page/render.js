// The story's renderer: it draws the painter's commands (src/hosts/web/web_canvas.h) on a 2D
// canvas and holds the art pack's pictures. The page runs one on its own canvas for the story's
// first pictures, and one in a worker on the canvas's offscreen half once the story has moved
// to its worker, so that rasterising a phone-sized picture never holds up the page's own
// thread; where the browser cannot, the page's own renderer goes on.
//
// Its messages in and out are declared in messages.js.
"use strict";

// `family` and `setPx`: the font family the page measures text with, and the one size it
// measures at; `base`: the page's address, which the art pack's names are relative to.
function storyRenderer(canvas, family, setPx, base, reply) {
  const ctx = canvas.getContext("2d", { alpha: false });
  const images = new Map();
  const utf8 = new TextDecoder();
  let view = { x: 0, y: 0, scale: 1 };
  let font = "";
  let drawn = [], reporting = 0;
  let shown = false; // the first picture, told once

  const colour = (c, a) => `rgba(${(c >> 16) & 255},${(c >> 8) & 255},${c & 255},${a / 255})`;
  const px = (size) => Math.max(1, Math.round(size * view.scale));
  const X = (v) => view.x + v * view.scale;
  const Y = (v) => view.y + v * view.scale;
  // Text is set in one size of each weight and scaled to the size asked for: a font of a new
  // size costs the browser about a millisecond, and a picture has texts of a dozen sizes.
  function setFont(bold) {
    const f = `${bold ? "bold " : ""}${setPx}px ${family}`;
    if (f !== font) ctx.font = font = f;
  }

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

  function draw(ops, texts) {
    const str = (at) => utf8.decode(texts.subarray(ops[at], ops[at] + ops[at + 1]));
    for (let i = 0; i < ops.length;) {
      switch (ops[i]) {
        case 1: // fill x y w h rgb alpha
          ctx.fillStyle = colour(ops[i + 5], ops[i + 6]);
          ctx.fillRect(X(ops[i + 1]), Y(ops[i + 2]), ops[i + 3] * view.scale, ops[i + 4] * view.scale);
          i += 7;
          break;
        case 2: // rounded box x y w h radius rgb alpha
          ctx.fillStyle = colour(ops[i + 6], ops[i + 7]);
          roundedBox(ops[i + 1], ops[i + 2], ops[i + 3], ops[i + 4], ops[i + 5]);
          i += 8;
          break;
        case 3: { // text (offset length) x y size rgb bold
          setFont(ops[i + 7]);
          ctx.fillStyle = colour(ops[i + 6], 255);
          ctx.textBaseline = "top";
          const size = px(ops[i + 5]), k = size / setPx;
          ctx.setTransform(k, 0, 0, k, X(ops[i + 3]), Y(ops[i + 4]) + size * 0.1);
          ctx.fillText(str(i + 1), 0, 0);
          ctx.setTransform(1, 0, 0, 1, 0, 0);
          i += 8;
          break;
        }
        case 4: { // picture (offset length) x y w h
          const img = images.get(str(i + 1));
          if (img) ctx.drawImage(img, X(ops[i + 3]), Y(ops[i + 4]), ops[i + 5] * view.scale, ops[i + 6] * view.scale);
          i += 7;
          break;
        }
        default:
          return;
      }
    }
  }

  function load(name) {
    fetch(new URL(name, base)).then((r) => (r.ok ? r.blob() : Promise.reject(new Error(r.status))))
      .then((blob) => createImageBitmap(blob))
      .then((img) => { images.set(name, img); reply(message("loaded", name)); }, () => reply(message("broken", name)));
  }

  return messageReceiver("renderer", {
    setUp: () => {}, // taken by the worker's own start below
    view: (m) => {
      if (canvas.width !== m.width || canvas.height !== m.height) {
        canvas.width = m.width; // a resized canvas is cleared to opaque black, and its font forgotten
        canvas.height = m.height;
        font = "";
      }
      view = { x: m.x, y: m.y, scale: m.scale };
    },
    load: (m) => { load(m.name); },
    handOver: () => {
      const held = [...images];
      images.clear();
      return held;
    },
    images: (m) => { for (const [name, bitmap] of m.images) images.set(name, bitmap); },
    picture: (m) => {
      draw(m.ops, m.texts);
      const at = performance.timeOrigin + performance.now();
      if (!shown && !m.warm) {
        shown = true;
        reply(message("shown"));
      }
      if (m.touch === undefined) return;
      // Told in batches: a message a frame would be work on the page's thread of its own.
      drawn.push([at, m.touch, m.frame]);
      if (!reporting) reporting = setTimeout(() => { reply(message("drawn", drawn)); drawn = []; reporting = 0; }, 200);
    },
  });
}

if (typeof importScripts === "function") {
  self.onmessage = (e) => {
    if (e.data.type !== "setUp") return;
    const { canvas, family, setPx, size, base, port } = e.data;
    // What the renderer says goes to whoever the message table says takes it.
    const handle = storyRenderer(canvas, family, setPx, base,
      (m) => (MESSAGES[m.type][1] === "loop" ? port.postMessage(m) : self.postMessage(m)));
    // The canvas's first drawing sets it up, and its first text loads the fonts, both of which
    // wait for the page's thread: done now, before the story moves here.
    handle(message("view", size[0], size[1], 0, 0, 1));
    handle({ ...message("picture", new Int32Array([1, 0, 0, 1, 1, 0, 255, 3, 0, 2, -100, -100, 10, 0, 0]),
      new TextEncoder().encode("Aa")), warm: true });
    port.onmessage = (p) => handle(p.data);
    self.onmessage = (p) => handle(p.data);
    self.postMessage(message("ready"));
  };
}
