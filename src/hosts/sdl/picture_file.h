// An art pack's picture read with care before any decoder sees it: only PNG is accepted, its
// size is read from the header and bounded, and the file's length is bounded too, so that a
// picture bomb (a huge canvas in a small file, or another format under a .png name) is refused
// before anything large is allocated.
//
// Implements: the checks and the bounded read. Does not: decode (SDL_image does that after).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace story {

inline constexpr int kMaxPictureSide = 4096;                          // pixels, either way
inline constexpr std::uintmax_t kMaxPictureBytes = 32 * 1024 * 1024;  // the file itself

struct PictureSize {
  int width = 0, height = 0;
};

// The size a PNG's header declares, or why the bytes are not a PNG this app will decode.
std::optional<std::string> pngHeaderProblem(std::string_view bytes, PictureSize* size);

// The whole file in `bytes` when it is a PNG within the bounds; otherwise why not.
std::optional<std::string> readPictureFile(const std::filesystem::path& path, std::string* bytes);

}  // namespace story
