// An art pack's picture read with care before any decoder sees it: its header checked and its
// size bounded first, and the file's length bounded too, so that a picture bomb (a huge canvas
// in a small file, or another format under a picture's name) is refused before anything large
// is allocated.
//
// Implements: the bounded read and the checks of picture_header.h on the bytes read.
// Does not: decode (SDL_image does that after, on the very bytes checked).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "artpack/picture_header.h"

namespace story {

// The whole file in `bytes` when it is a picture within the limits; otherwise why not.
std::optional<std::string> readPictureFile(const std::filesystem::path& path, std::string* bytes,
                                           PictureInfo* info = nullptr);

}  // namespace story
