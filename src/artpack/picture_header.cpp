// PNG: an 8-byte signature, then the IHDR chunk (length 13, type, width and height as 32-bit
// big-endian numbers), chunks of length, type, data and CRC, the pixels in IDAT chunks, and IEND
// last. WebP: "RIFF", the size of what follows, "WEBP", then a VP8 (lossy), VP8L (lossless) or
// VP8X (extended, whose image chunk comes after its own) chunk.
#include "artpack/picture_header.h"

#include "artpack/limits.h"

namespace story {

namespace {

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kPngEnd("\0\0\0\0IEND\xae\x42\x60\x82", 12);
constexpr int kMaxChunksBeforePixels = 4096;  // a PNG's or WebP's chunks before the image data

std::string sizeText(std::uint64_t w, std::uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

std::optional<std::string> pngHeader(std::string_view b, PictureInfo* info) {
  if (b.size() < 24 || b.substr(12, 4) != "IHDR" || bigEndian(b, 8, 4) != 13)
    return "a PNG picture without its header";
  const std::uint64_t w = bigEndian(b, 16, 4), h = bigEndian(b, 20, 4);
  if (w == 0 || h == 0) return "a PNG picture with no pixels";
  if (w > 0x7fffffff || h > 0x7fffffff) return "a PNG picture with an impossible size";
  *info = {PictureFormat::Png, static_cast<int>(w), static_cast<int>(h)};
  return std::nullopt;
}

std::optional<std::string> webpHeader(std::string_view b, PictureInfo* info) {
  if (b.size() < 30) return "a WebP picture without its header";
  const std::string_view chunk = b.substr(12, 4);
  std::uint64_t w = 0, h = 0;
  if (chunk == "VP8 ") {
    // A key frame's tag (its lowest bit clear), the start code, then 14-bit width and height.
    if ((static_cast<unsigned char>(b[20]) & 1) != 0 || b.substr(23, 3) != "\x9d\x01\x2a")
      return "a WebP picture whose lossy image has no key frame";
    w = littleEndian(b, 26, 2) & 0x3fff;
    h = littleEndian(b, 28, 2) & 0x3fff;
  } else if (chunk == "VP8L") {
    if (b[20] != '\x2f') return "a WebP picture whose lossless image has no signature";
    const std::uint64_t bits = littleEndian(b, 21, 4);
    w = (bits & 0x3fff) + 1;
    h = ((bits >> 14) & 0x3fff) + 1;
  } else if (chunk == "VP8X") {
    if (static_cast<unsigned char>(b[20]) & 0x02) return "an animated WebP picture";
    w = littleEndian(b, 24, 3) + 1;
    h = littleEndian(b, 27, 3) + 1;
  } else {
    return "a WebP picture without an image";
  }
  if (w == 0 || h == 0) return "a WebP picture with no pixels";
  *info = {PictureFormat::Webp, static_cast<int>(w), static_cast<int>(h)};
  return std::nullopt;
}

// The pixels are there: an IDAT before IEND, every chunk within the file, IEND at its end.
std::optional<std::string> pngComplete(ByteSource& bytes) {
  const std::uint64_t size = bytes.size();
  if (size < 8 + 25 + 12 || bytes.read(size - 12, 12) != kPngEnd)
    return "a PNG picture cut short (it does not end as a PNG ends)";
  std::uint64_t at = 8 + 25;  // past the signature and IHDR
  for (int n = 0; n < kMaxChunksBeforePixels; ++n) {
    const std::string_view head = bytes.read(at, 8);
    if (head.size() < 8) return "a PNG picture cut short";
    const std::uint64_t length = bigEndian(head, 0, 4);
    const std::string_view type = head.substr(4, 4);
    if (at + 12 > size || length > size - at - 12) return "a PNG picture cut short";
    if (type == "IDAT") return std::nullopt;
    if (type == "IEND") return "a PNG picture without pixels (no image data before its end)";
    at += 12 + length;
  }
  return "a PNG picture with too many chunks before its pixels";
}

// The RIFF holds what it says, and the image chunk is there in full.
std::optional<std::string> webpComplete(ByteSource& bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint64_t riff = littleEndian(bytes.read(4, 4), 0, 4);
  if (riff + 8 > size) return "a WebP picture cut short";
  std::uint64_t at = 12;
  for (int n = 0; n < kMaxChunksBeforePixels; ++n) {
    const std::string_view head = bytes.read(at, 8);
    if (head.size() < 8) return "a WebP picture without an image";
    const std::string type(head.substr(0, 4));
    const std::uint64_t length = littleEndian(head, 4, 4);
    if (at + 8 + length > riff + 8) return "a WebP picture cut short";
    if (type == "VP8 " || type == "VP8L") {
      if (length < 5) return "a WebP picture without an image";
      return std::nullopt;
    }
    at += 8 + length + (length & 1);
  }
  return "a WebP picture with too many chunks before its image";
}

}  // namespace

const char* pictureFormatName(PictureFormat format) {
  return format == PictureFormat::Png ? "PNG" : "WebP";
}

std::optional<std::string> readPictureHeader(std::string_view head, PictureInfo* info) {
  if (head.starts_with(kPngSignature)) return pngHeader(head, info);
  if (head.size() >= 12 && head.substr(0, 4) == "RIFF" && head.substr(8, 4) == "WEBP")
    return webpHeader(head, info);
  return "not a PNG or WebP picture";
}

std::optional<std::string> inspectPicture(ByteSource& bytes, PictureInfo* info) {
  if (auto problem = readPictureHeader(bytes.read(0, kPictureHeaderBytes), info)) return problem;
  const auto w = static_cast<std::uint64_t>(info->width);
  const auto h = static_cast<std::uint64_t>(info->height);
  if (w > kMaxPictureSide || h > kMaxPictureSide)
    return sizeText(w, h) + " pixels, more than " + sizeText(kMaxPictureSide, kMaxPictureSide);
  if (bytes.size() > kMaxPictureBytes)
    return "larger than " + std::to_string(kMaxPictureBytes / (1024 * 1024)) + " MB";
  return info->format == PictureFormat::Png ? pngComplete(bytes) : webpComplete(bytes);
}

std::optional<std::string> inspectPictureFile(const std::filesystem::path& file,
                                              PictureInfo* info) {
  FileBytes bytes(file);
  if (!bytes.open()) return "cannot be opened";
  return inspectPicture(bytes, info);
}

}  // namespace story
