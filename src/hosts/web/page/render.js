// The story's renderer: it draws the painter's commands (src/hosts/web/web_canvas.h) on a 2D
// canvas and holds the art pack's pictures. It runs in a worker on the page's canvas's
// offscreen half, so that rasterising a phone-sized picture never holds up the page's own
// thread; where the browser cannot, or the workers failed to start, on the page.
//
// Its messages in and out are declared in messages.js.
"use strict";

// `family` and `setPx`: the font family the page measures text with, and the one size it
// measures at; `base`: the page's address, which the art pack's names are relative to.
function storyRenderer(canvas, family, setPx, base, reply) {
  const ctx = canvas.getContext("2d", { alpha: false });
  // The pictures decoded, bounded in bytes (picture_cache.js), fetched as the story wants them
  // (picture_fetch.js).
  const images = pictureCache(PICTURE_BUDGET, (name) => reply(message("dropped", name)));
  const fetcher = pictureFetcher(base, images, reply);
  const utf8 = new TextDecoder();
  let view = { x: 0, y: 0, w: 0, h: 0, scale: 1 }; // the picture's place in device pixels
  let font = "";
  let drawn = [], reporting = 0;
  let shown = false; // the first picture, told once
  let art = 0; // the frame whose picture the last picture drew (its own or a stand-in), 0 for none
  let peak = 0; // the most bytes of decoded pictures held since the last picture drawn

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

  // What each drawing command does with its numbers (web_canvas.h declares them, and the
  // site's build makes CANVAS_OPS from that list).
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
      setFont(bold);
      ctx.fillStyle = colour(rgb, 255);
      ctx.textBaseline = "top";
      const device = px(size), k = device / setPx;
      ctx.setTransform(k, 0, 0, k, X(x), Y(y) + device * 0.1);
      ctx.fillText(text(offset, length), 0, 0);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    },
    Picture: ([offset, length, x, y, w, h], text) => {
      const name = text(offset, length);
      const img = images.get(name);
      if (!img) return;
      ctx.drawImage(img, X(x), Y(y), w * view.scale, h * view.scale);
      const frame = /^frames\/(\d+)\.png$/.exec(name);
      if (frame) art = +frame[1];
    },
  };
  const byCode = [];
  for (const [name, [code, numbers]] of Object.entries(CANVAS_OPS)) byCode[code] = [does[name], numbers.length];

  function draw(ops, texts) {
    const text = (offset, length) => utf8.decode(texts.subarray(offset, offset + length));
    art = 0;
    for (let i = 0; i < ops.length;) {
      const op = byCode[ops[i]];
      if (!op) break;
      op[0](ops.subarray(i + 1, i + 1 + op[1]), text);
      i += 1 + op[1];
    }
    // The letterbox black again: the painter's backdrop reaches past the picture's edge, and
    // what it left there would stay on later frames.
    const { x, y, w, h } = view, W = canvas.width, H = canvas.height;
    ctx.fillStyle = "#000";
    if (y > 0) ctx.fillRect(0, 0, W, y);
    if (y + h < H) ctx.fillRect(0, y + h, W, H - y - h);
    if (x > 0) ctx.fillRect(0, y, x, h);
    if (x + w < W) ctx.fillRect(x + w, y, W - x - w, h);
  }

  return messageReceiver("renderer", {
    setUp: () => {}, // taken by the worker's own start below
    view: (m) => {
      if (canvas.width !== m.width || canvas.height !== m.height) {
        canvas.width = m.width; // a resized canvas is cleared to opaque black, and its font forgotten
        canvas.height = m.height;
        font = "";
      }
      view = { x: m.x, y: m.y, w: m.w, h: m.h, scale: m.scale };
    },
    load: (m) => { fetcher.pin(m.name, m.file); },
    firstPicture: (m) => { fetcher.given(m.name, m.bitmap); },
    want: (m) => { fetcher.want(m.pictures, m.playing); },
    picture: (m) => {
      draw(m.ops, m.texts);
      const at = performance.timeOrigin + performance.now();
      if (!shown && !m.warm) {
        shown = true;
        reply(message("shown"));
      }
      if (m.touch === undefined) return;
      peak = Math.max(peak, images.peak());
      // Told in batches: a message a frame would be work on the page's thread of its own.
      drawn.push([at, m.touch, m.frame, art, peak]);
      peak = images.bytes();
      if (!reporting) reporting = setTimeout(() => { reply(message("drawn", drawn)); drawn = []; reporting = 0; }, 200);
    },
  });
}

if (typeof importScripts === "function") {
  self.onmessage = (e) => {
    if (e.data.type !== "setUp") return;
    const { canvas, family, setPx, size, base, port, first } = e.data;
    // What the renderer says goes to whoever the message table says takes it.
    const handle = storyRenderer(canvas, family, setPx, base,
      (m) => (MESSAGES[m.type][1] === "loop" ? port.postMessage(m) : self.postMessage(m)));
    // The canvas's first drawing sets it up, and its first text loads the fonts: done now,
    // while the loop's worker starts the story.
    handle(message("view", size[0], size[1], 0, 0, size[0], size[1], 1));
    const { Fill: [fill], Text: [text] } = CANVAS_OPS;
    handle({ ...message("picture", new Int32Array([fill, 0, 0, 1, 1, 0, 255, text, 0, 2, -100, -100, 10, 0, 0]),
      new TextEncoder().encode("Aa")), warm: true });
    // Frame 1's picture, which the page fetches: not asked for again meanwhile.
    if (first) handle(message("firstPicture", first, undefined));
    port.onmessage = (p) => handle(p.data);
    self.onmessage = (p) => handle(p.data);
    self.postMessage(message("ready"));
  };
}
