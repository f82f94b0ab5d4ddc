// What is sounding, for the player who cannot hear it: a decorator of the host's sound player
// that remembers each sound it starts until it is stopped, silenced or has played through, so
// the painter can caption the music and flash a sign for each sting.
//
// Implements: SoundPlayer (every call passed on unchanged), the live sounds with their assets,
// their captions as they were when each was cued (a sting keeps what it meant on the frame that
// cued it), and when each ends by itself. Does not: know what the device really plays (a sound that
// cannot play for want of a device is still captioned: the story did cue it).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/callback.h"
#include "engine/sound_player.h"
#include "player/frame_clock.h"
#include "player/presentation.h"

namespace story {

struct LiveSound {
  SoundHandle handle = 0;
  std::string asset;
  SoundKind kind = SoundKind::Music;
  std::optional<SteadyTime> ends;  // nothing: it loops for as long as the story lets it
  std::string caption;             // what the player reads while it sounds
};

class SoundCaptions final : public SoundPlayer {
 public:
  using Clock = Callback<SteadyTime()>;
  using Length = Callback<int(std::string_view asset)>;             // ms once through; 0 unknown
  using Describe = Callback<SoundCaption(std::string_view asset)>;  // where it is cued

  SoundCaptions(SoundPlayer& inner, Clock clock, Length lengthMs, Describe describe);

  SoundHandle play(std::string_view asset, std::int32_t startMs, std::int32_t loops) override;
  void stop(SoundHandle handle) override;
  void stopAll() override;

  // Forgets the sounds that have played through by `now`; true when any went.
  bool expire(SteadyTime now);
  // When the next sound ends by itself.
  std::optional<SteadyTime> nextEnd() const;
  const std::vector<LiveSound>& live() const { return live_; }
  // Pauses the clock of every live sound (a hidden page): they end that much later.
  void shift(std::chrono::nanoseconds by);

 private:
  SoundPlayer& inner_;
  Clock clock_;
  Length lengthMs_;
  Describe describe_;
  std::vector<LiveSound> live_;  // in the order they started
};

}  // namespace story
