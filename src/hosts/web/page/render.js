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
  // (picture_fetch.js). A site built without an art pack (SITE_PACK false) has no pack to fetch,
  // and leaves both out: its pictures are all the storyboard's.
  const images = SITE_PACK && pictureCache(PICTURE_BUDGET, (name) => reply(message("dropped", name)));
  const fetcher = SITE_PACK && pictureFetcher(base, images, reply);
  const utf8 = new TextDecoder();
  let drawn = [], reporting = 0;
  let shown = false; // the first picture, told once
  let art = 0; // the frame whose picture the last picture drew (its own or a stand-in), 0 for none
  let peak = 0; // the most bytes of decoded pictures held since the last picture drawn

  const drawer = pictureDrawer(ctx, family, setPx, SITE_PACK ? (name, x, y, w, h) => {
    const img = images.get(name);
    if (!img) return;
    ctx.drawImage(img, x, y, w, h);
    const frame = /^frames\/(\d+)\.png$/.exec(name);
    if (frame) art = +frame[1];
  } : () => {});

  function draw(ops, texts) {
    art = 0;
    drawer.draw(ops, (offset, length) => utf8.decode(texts.subarray(offset, offset + length)));
  }

  return messageReceiver("renderer", {
    setUp: () => {}, // taken by the worker's own start below
    view: (m) => {
      if (canvas.width !== m.width || canvas.height !== m.height) {
        canvas.width = m.width; // a resized canvas is cleared to opaque black, and its font forgotten
        canvas.height = m.height;
        drawer.forgetFont();
      }
      drawer.place({ x: m.x, y: m.y, w: m.w, h: m.h, scale: m.scale });
    },
    ...(SITE_PACK ? {
      load: (m) => { fetcher.pin(m.name, m.file); },
      firstPicture: (m) => { fetcher.given(m.name, m.bitmap); },
      want: (m) => { fetcher.want(m.pictures, m.playing); },
    } : {}),
    picture: (m) => {
      draw(m.ops, m.texts);
      const at = performance.timeOrigin + performance.now();
      if (!shown && !m.warm) {
        shown = true;
        reply(message("shown"));
      }
      if (m.touch === undefined) return;
      if (SITE_PACK) peak = Math.max(peak, images.peak());
      // Told in batches: a message a frame would be work on the page's thread of its own.
      drawn.push([at, m.touch, m.frame, art, peak]);
      if (SITE_PACK) peak = images.bytes();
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
    if (SITE_PACK && first) handle(message("firstPicture", first, undefined));
    port.onmessage = (p) => handle(p.data);
    self.onmessage = (p) => handle(p.data);
    self.postMessage(message("ready"));
  };
}
