// What lies over the story when the house ads show, decided once for drawing and for taps: the
// banner strip, the maker's page opened from it, and the full-screen interstitial, each with its
// parts in drawing order (the last drawn is the first a press lands on).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "player/house_ads.h"
#include "player/placement.h"

namespace story {

// What a press can land on: a control on stage, a part of a house ad, or the host's sound
// switch (which lies over the story as the banner does, and under an advert's cover).
enum class TargetKind {
  Control,
  Banner,
  PageCard,
  PageVisit,
  PageClose,
  AdBody,
  AdClose,
  SoundSwitch
};

struct Target {
  TargetKind kind = TargetKind::Control;
  ControlId control = 0;  // for TargetKind::Control
  bool operator==(const Target&) const = default;
};

struct OverlayPart {
  Target target;
  Rect rect;  // in picture coordinates
};

struct Overlay {
  std::vector<OverlayPart> parts;  // bottom first
  // The first part of a layer that covers everything below it (the maker's page, the
  // interstitial): presses never reach the parts before it or the controls.
  std::size_t modalFrom = SIZE_MAX;
  bool modal() const { return modalFrom < parts.size(); }
};

Overlay adOverlay(const HouseAdClient& ads);

// The topmost target under a picture point: an overlay part, else a control (the last placed
// wins where two overlap), else nothing. Under a modal layer only that layer counts.
std::optional<Target> hitTest(const Overlay& overlay, std::span<const PlacedControl> controls,
                              int x, int y);

// The one name of a target, in the window's frame log and in the page's test interface: the
// control's name, or "ad:banner", "ad:interstitial", "ad:close" ...,
// "sound:switch".
std::string targetName(const Target& target, const NameTable& controls);

}  // namespace story
