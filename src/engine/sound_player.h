// The sound service the engine plays through. Platforms implement it (SDL mixer, headless).
#pragma once

#include <cstdint>
#include <string_view>

namespace story {

// Identifies one playing instance. A player never hands out the same handle twice in a run, and
// stopping a handle whose sound has finished does nothing, so a slot's stale handle can never
// stop a later sound that happens to reuse the same mixer channel. 0 means "nothing started".
using SoundHandle = std::uint64_t;

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts a fresh instance of the asset startMs into it; it plays 1 + loops times.
  virtual SoundHandle play(std::string_view asset, std::int32_t startMs, std::int32_t loops) = 0;
  virtual void stop(SoundHandle handle) = 0;
  virtual void stopAll() = 0;
};

}  // namespace story
