// An art pack's sound file read with care before any decoder sees it: its length bounded as it
// is read, and its header checked against the bytes read (sound_header.h), so that a small file
// cannot unpack into a huge one and a file whose data does not match its header is refused.
//
// Implements: the bounded read. Does not: decode (the desktop's sound does that after, on the
// very bytes checked).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "artpack/sound_header.h"

namespace story {

// The whole file in `bytes` when it is a sound within the limits; otherwise why not.
std::optional<std::string> readSoundFile(const std::filesystem::path& path, std::string* bytes,
                                         SoundInfo* info = nullptr);

}  // namespace story
