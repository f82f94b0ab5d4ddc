// Everything one picture of the story shows, as the session (or a contact sheet) hands it to
// the painter.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/callback.h"
#include "player/ad_overlay.h"
#include "player/placement.h"
#include "player/sound_captions.h"

namespace story {

// Everything one picture shows.
struct ScreenState {
  Frame frame = 1;
  bool playing = false;
  double progress = 0;  // of a play segment, 0 to 1
  std::span<const PlacedControl> controls;
  std::optional<Target> pressed;      // looks pressed
  Callback<bool(ControlId)> visited;  // a hub's place already seen in this run
  Overlay overlay;                    // the house ads over the story
  std::span<const LiveSound> sounds;  // captioned
  std::string_view notice;            // "Welcome back — Episode 6 of 16"
  std::string what;                   // what the frame is; empty: the storyboard's
  std::optional<bool> soundOn;        // the host's sound switch; nothing: it has none
};

}  // namespace story
