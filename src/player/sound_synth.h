// The ten sound assets synthesised, for an app without sound files: two stings, a bell and
// seven loopable tunes, each made from notes so that it ends where it can start again.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace story {

inline constexpr std::array<std::string_view, 10> kSoundAssets = {
    "betul",       "salah",     "bell",     "navigate",   "TrackRoom",
    "SchoolIntro", "TrackLove", "TrackSad", "TrackSmoke", "sunriselove"};

// Mono samples in [-1, 1] at `rate` samples per second; empty for a name that is no asset.
std::vector<float> synthesiseSound(std::string_view asset, int rate);

// How long the synthesised asset plays once through, in milliseconds; 0 for no asset.
int synthesisedLengthMs(std::string_view asset);

inline constexpr int kJingleMs = 750;  // betul
inline constexpr int kBuzzMs = 700;    // salah
inline constexpr int kBellMs = 3000;   // bell

}  // namespace story
