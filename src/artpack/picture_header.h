// A pack's picture read from its header without decoding it: the format (PNG or WebP), the size
// it declares, whether its data is all there, and whether it lies within the pack's limits.
//
// Implements: PNG (signature, IHDR, a first IDAT, IEND at the very end) and WebP (RIFF size,
// lossy VP8, lossless VP8L, extended VP8X with its image chunk). Does not: decode, check CRCs or
// look inside the compressed pixels (the decoders do, and the size is bounded before them).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "artpack/byte_source.h"

namespace story {

enum class PictureFormat { Png, Webp };

struct PictureInfo {
  PictureFormat format = PictureFormat::Png;
  int width = 0, height = 0;
};

// How many bytes of a file the header alone takes, for either format.
inline constexpr std::size_t kPictureHeaderBytes = 30;

// The size a header declares, from the file's first bytes (kPictureHeaderBytes of them, or
// fewer); otherwise why the bytes are no picture this app decodes. Bounds nothing.
std::optional<std::string> readPictureHeader(std::string_view head, PictureInfo* info);

// The whole check a player makes before decoding: the header, the limits (kMaxPictureSide, and
// kMaxPictureBytes for the file), and that the data the header promises is there. Reads only
// the pieces it needs. Nothing when the picture can be decoded; otherwise why not.
std::optional<std::string> inspectPicture(ByteSource& bytes, PictureInfo* info);
// The same on a file; "cannot be opened" when it cannot.
std::optional<std::string> inspectPictureFile(const std::filesystem::path& file, PictureInfo* info);

const char* pictureFormatName(PictureFormat format);

}  // namespace story
