// Live sounds by handle, with the time each plays through.
#include "player/sound_captions.h"

#include <algorithm>

namespace story {

namespace {

// A looping track plays this many times through before it counts as "for as long as it lasts".
constexpr std::int64_t kEndlessLoops = 1000;

}  // namespace

SoundCaptions::SoundCaptions(SoundPlayer& inner, Clock clock, Length lengthMs, Describe describe)
    : inner_(inner),
      clock_(std::move(clock)),
      lengthMs_(std::move(lengthMs)),
      describe_(std::move(describe)) {}

SoundHandle SoundCaptions::play(std::string_view asset, std::int32_t startMs, std::int32_t loops) {
  const SoundHandle handle = inner_.play(asset, startMs, loops);
  SoundCaption caption = describe_ ? describe_(asset) : SoundCaption{};
  LiveSound sound{handle, std::string(asset), caption.kind, std::nullopt, std::move(caption.text)};
  const std::int64_t length = lengthMs_ ? lengthMs_(asset) : 0;
  if (length > 0 && loops < kEndlessLoops) {
    // A start position skips into the first pass only; each loop plays the whole asset.
    const std::int64_t first = std::max<std::int64_t>(0, length - std::max(0, startMs));
    const std::int64_t total = first + length * std::max(0, loops);
    sound.ends = clock_() + std::chrono::milliseconds(total);
  }
  live_.push_back(std::move(sound));
  return handle;
}

void SoundCaptions::stop(SoundHandle handle) {
  inner_.stop(handle);
  std::erase_if(live_, [&](const LiveSound& s) { return s.handle == handle; });
}

void SoundCaptions::stopAll() {
  inner_.stopAll();
  live_.clear();
}

bool SoundCaptions::expire(SteadyTime now) {
  return std::erase_if(live_, [&](const LiveSound& s) { return s.ends && *s.ends <= now; }) > 0;
}

std::optional<SteadyTime> SoundCaptions::nextEnd() const {
  std::optional<SteadyTime> next;
  for (const LiveSound& s : live_)
    if (s.ends && (!next || *s.ends < *next)) next = s.ends;
  return next;
}

void SoundCaptions::shift(std::chrono::nanoseconds by) {
  for (LiveSound& s : live_)
    if (s.ends) *s.ends += by;
}

}  // namespace story
