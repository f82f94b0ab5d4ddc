// The codecs `pack` and `make-pack` need, each a thin layer over a Debian library: PNG through
// libpng, WebP through libwebp, Ogg Vorbis through libvorbisenc and libvorbisfile, SHA-256
// through OpenSSL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artpack/sound_header.h"

namespace story {

// Rows of RGB or RGBA pixels, 8 bits a channel.
struct Pixels {
  int width = 0, height = 0;
  bool alpha = false;
  std::vector<std::uint8_t> data;
  int channels() const { return alpha ? 4 : 3; }
};

// Why not, or nothing with the pixels in *out.
std::optional<std::string> decodePng(std::string_view bytes, Pixels* out);
std::optional<std::string> encodePng(const Pixels& pixels, std::string* out);
// Lossless without a quality; lossy at `quality` (0 to 100) with one.
std::optional<std::string> encodeWebp(const Pixels& pixels, std::optional<int> quality,
                                      std::string* out);

// Interleaved samples, -1 to 1, of `channels` channels at `rate`, as Ogg Vorbis at a variable
// bit rate of `quality` (-0.1 to 1). The stream's serial number is fixed, so that the same
// samples always make the same bytes.
std::optional<std::string> encodeOggVorbis(const std::vector<float>& samples, int channels,
                                           int rate, float quality, std::string* out);
// A WAV's samples (PCM or float, as sound_header.h accepts them), interleaved, -1 to 1.
std::optional<std::string> decodeWav(std::string_view bytes, std::vector<float>* samples,
                                     SoundInfo* info);
// How many samples a channel an Ogg Vorbis stream decodes to, decoding it whole (a test's and
// a check's proof that what was written plays).
std::optional<std::int64_t> oggVorbisFrames(std::string_view bytes);

std::string sha256Hex(std::string_view bytes);

}  // namespace story
