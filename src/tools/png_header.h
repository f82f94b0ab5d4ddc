// A PNG's width and height, read from its header (the IHDR chunk) without decoding it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace story {

struct PictureSize {
  int w = 0, h = 0;
};

// Nothing when the file cannot be read or is not a PNG, with the reason in *why.
std::optional<PictureSize> readPngSize(const std::filesystem::path& file, std::string* why);

}  // namespace story
