// A picture of the art pack checked before the renderer decodes it: a file of under a megabyte
// can declare 16000x16000 pixels, a gigabyte once decoded. The limits are the art pack's own
// (src/artpack/limits.h), which the site's build writes before this file as PICTURE_LIMITS
// { side, bytes }; the header is read as the art pack's reader reads it (PNG's IHDR; WebP's
// VP8, VP8L or VP8X), and the file is read no further than the limit.
"use strict";

// The declared [width, height] of a PNG or WebP file from its first 30 bytes, or why it is none.
function pictureSize(b) {
  const be32 = (at) => ((b[at] << 24) >>> 0) + (b[at + 1] << 16) + (b[at + 2] << 8) + b[at + 3];
  const le = (at, n) => { let v = 0; for (let i = n - 1; i >= 0; --i) v = v * 256 + b[at + i]; return v; };
  const text = (at, n) => String.fromCharCode(...b.subarray(at, at + n));
  if (b.length >= 8 && text(0, 8) === "\x89PNG\r\n\x1a\n") {
    if (b.length < 24 || text(12, 4) !== "IHDR" || be32(8) !== 13) return "a PNG picture without its header";
    return [be32(16), be32(20)];
  }
  if (b.length >= 12 && text(0, 4) === "RIFF" && text(8, 4) === "WEBP") {
    if (b.length < 30) return "a WebP picture without its header";
    const chunk = text(12, 4);
    if (chunk === "VP8 ") return [le(26, 2) & 0x3fff, le(28, 2) & 0x3fff];
    if (chunk === "VP8L") { const bits = le(21, 4); return [(bits & 0x3fff) + 1, Math.floor(bits / 0x4000) % 0x4000 + 1]; }
    if (chunk === "VP8X") return [le(24, 3) + 1, le(27, 3) + 1];
    return "a WebP picture without an image";
  }
  return "not a PNG or WebP picture";
}

// The picture a response brings, as a Blob within the limits; otherwise it fails with why not.
async function checkedPicture(response) {
  const { side, bytes } = PICTURE_LIMITS;
  const tooLarge = () => new Error(`larger than ${bytes / (1024 * 1024)} MB`);
  if (Number(response.headers.get("Content-Length")) > bytes) throw tooLarge();
  const reader = response.body.getReader();
  const pieces = [];
  let length = 0, checked = false;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    length += value.length;
    if (length > bytes) { reader.cancel(); throw tooLarge(); }
    if (!checked && length >= 30) { // the header, before the rest is read
      checked = true;
      const size = pictureSize(pieces.length === 1 ? value : new Uint8Array(await new Blob(pieces).arrayBuffer()));
      if (typeof size === "string") { reader.cancel(); throw new Error(size); }
      const [w, h] = size;
      if (!w || !h) { reader.cancel(); throw new Error("a picture with no pixels"); }
      if (w > side || h > side) { reader.cancel(); throw new Error(`${w}x${h} pixels, more than ${side}x${side}`); }
    }
  }
  if (!checked) throw new Error("a picture cut short");
  return new Blob(pieces);
}
