// A sound of the art pack checked before Web Audio decodes it: a WAV of 44 bytes can claim 4 GB
// of samples, an Ogg can run for hours. The limits are the art pack's own
// (src/artpack/limits.h), which the site's build writes before this file as SOUND_LIMITS
// { bytes, seconds }; the header is read as the art pack's reader reads it (a WAV's fmt and data
// chunks, the data as long as its header says; an Ogg Vorbis stream's identification header and
// the length its last page gives), and the file is read no further than the limit.
"use strict";

// Why the bytes of a sound cannot be played, or "" when they can.
function soundProblem(b) {
  const le = (at, n) => { let v = 0; for (let i = n - 1; i >= 0; --i) v = v * 256 + b[at + i]; return v; };
  const text = (at, n) => String.fromCharCode(...b.subarray(at, at + n));
  let rate = 0, frames = 0;
  if (b.length >= 12 && text(0, 4) === "RIFF" && text(8, 4) === "WAVE") {
    let block = 0, at = 12, problem = "a WAV file without a format and data to play";
    for (let n = 0; n < 1024 && at + 8 <= b.length; ++n) {
      const id = text(at, 4), length = le(at + 4, 4), body = at + 8;
      if (id === "fmt ") {
        if (length < 16 || body + 16 > b.length) return "a WAV file whose format is cut short";
        const tag = le(body, 2), channels = le(body + 2, 2), bits = le(body + 14, 2);
        rate = le(body + 4, 4);
        block = le(body + 12, 2);
        const pcm = (tag === 1 || tag === 0xfffe) && bits >= 8 && bits <= 32 && bits % 8 === 0;
        if (!pcm && !(tag === 3 && (bits === 32 || bits === 64))) return "a WAV file in an encoding the players do not decode";
        if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000) return "a WAV file with an impossible format";
        if (block !== channels * (bits / 8)) return "a WAV file whose block size does not match its format";
      } else if (id === "data") {
        if (!block) return "a WAV file whose data comes before its format";
        // What the header claims must be there: a short file is a broken one, not a short sound.
        if (length > b.length - body) return `a WAV file whose data is shorter than its header says (${b.length - body} of ${length} bytes)`;
        frames = Math.floor(length / block);
        problem = frames ? "" : "a WAV file with no audio";
        break;
      }
      if (length > b.length - body) break;
      at = body + length + (length & 1);
    }
    if (problem) return problem;
  } else if (b.length >= 4 && text(0, 4) === "OggS") {
    if (b.length < 28) return "an Ogg file cut short";
    const packet = 27 + b[26];
    if (text(packet, 8) === "OpusHead") return "an Ogg Opus file, which the desktop player does not decode (use Ogg Vorbis)";
    if (b.length < packet + 16 || text(packet, 7) !== "\x01vorbis") return "an Ogg file without a Vorbis stream";
    rate = le(packet + 12, 4);
    if (b[packet + 11] < 1 || rate < 1000 || rate > 384000) return "an Ogg Vorbis file with an impossible format";
    // The last page: the one that ends the stream, whole, and saying how far the samples go.
    const from = Math.max(0, b.length - 64 * 1024);
    let page = b.length - 4;
    while (page >= from && !(b[page] === 0x4f && text(page, 4) === "OggS")) --page;
    if (page < from || page + 27 > b.length) return "an Ogg file cut short";
    const segments = b[page + 26];
    let pageBytes = 27 + segments;
    if (page + pageBytes > b.length) return "an Ogg file cut short";
    for (let i = 0; i < segments; ++i) pageBytes += b[page + 27 + i];
    if (page + pageBytes > b.length || (b[page + 5] & 4) === 0) return "an Ogg file cut short (its last page is not the end of its stream)";
    if (b.subarray(page + 6, page + 14).every((x) => x === 255)) return "an Ogg file whose last page gives no length";
    frames = le(page + 6, 8);
    if (!frames) return "an Ogg file with no audio";
  } else {
    return b.length ? "neither a WAV nor an Ogg file" : "empty";
  }
  if (frames > SOUND_LIMITS.seconds * rate) return `longer than ${SOUND_LIMITS.seconds} seconds`;
  return "";
}

// The sound a response brings, as an ArrayBuffer within the limits; otherwise it fails with why
// not.
async function checkedSound(response) {
  const { bytes } = SOUND_LIMITS;
  const tooLarge = () => new Error(`larger than ${bytes / (1024 * 1024)} MB`);
  if (!response.ok) throw new Error("HTTP " + response.status);
  if (Number(response.headers.get("Content-Length")) > bytes) throw tooLarge();
  const reader = response.body.getReader();
  const pieces = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(value);
    length += value.length;
    if (length > bytes) { reader.cancel(); throw tooLarge(); }
  }
  const whole = new Uint8Array(await new Blob(pieces).arrayBuffer());
  const problem = soundProblem(whole);
  if (problem) throw new Error(problem);
  return whole.buffer;
}
