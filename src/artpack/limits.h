// The art pack's limits, declared once: every host and every tool refuses what lies past them,
// so that what `check --assets` passes the players play, and a small hostile file (a picture
// bomb, a sound whose header claims gigabytes) is turned away before anything large is made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace story {

inline constexpr int kMaxPictureSide = 4096;                            // pixels, either way
inline constexpr std::uintmax_t kMaxPictureBytes = 32 * 1024 * 1024;    // a picture's file
inline constexpr std::uintmax_t kMaxSoundFileBytes = 16 * 1024 * 1024;  // a sound's file
inline constexpr std::int64_t kMaxSoundSeconds = 180;                   // a sound plays at most
inline constexpr std::size_t kMaxLayoutBytes = 256 * 1024;              // layout.txt
inline constexpr std::size_t kMaxManifestBytes = 16 * 1024 * 1024;      // manifest.txt

}  // namespace story
