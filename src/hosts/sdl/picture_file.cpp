// PNG: an 8-byte signature, then the IHDR chunk (length 13, type, width and height as 32-bit
// big-endian numbers); nothing past the header is trusted before the decoder checks it.
#include "hosts/sdl/picture_file.h"

#include <cstdint>
#include <fstream>

namespace story {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t bigEndian(std::string_view b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

}  // namespace

std::optional<std::string> pngHeaderProblem(std::string_view bytes, PictureSize* size) {
  if (!bytes.starts_with(kPngSignature)) return "not a PNG picture";
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR" || bigEndian(bytes, 8) != 13)
    return "a PNG picture without its header";
  const std::uint32_t w = bigEndian(bytes, 16), h = bigEndian(bytes, 20);
  if (w == 0 || h == 0) return "a PNG picture with no pixels";
  if (w > static_cast<std::uint32_t>(kMaxPictureSide) ||
      h > static_cast<std::uint32_t>(kMaxPictureSide))
    return std::to_string(w) + "x" + std::to_string(h) + " pixels, more than " +
           std::to_string(kMaxPictureSide) + "x" + std::to_string(kMaxPictureSide);
  size->width = static_cast<int>(w);
  size->height = static_cast<int>(h);
  return std::nullopt;
}

std::optional<std::string> readPictureFile(const std::filesystem::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  // Read in pieces until the end or past the bound, whatever size the file claims.
  bytes->clear();
  char piece[64 * 1024];
  PictureSize size;
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    const bool first = bytes->empty();
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (first)
      if (auto problem = pngHeaderProblem(*bytes, &size)) return problem;  // before the rest
    if (bytes->size() > kMaxPictureBytes)
      return "larger than " + std::to_string(kMaxPictureBytes / (1024 * 1024)) + " MB";
  }
  if (in.bad()) return "cannot be read";
  return pngHeaderProblem(*bytes, &size);
}

}  // namespace story
