// Where things go on the 540x960 picture: the controls' rectangles by role (or from an art
// pack's layout file), the banner strip, the letterboxed picture in a window, and taps.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "artpack/layout_file.h"
#include "artpack/picture_geometry.h"
#include "engine/scene_table.h"
#include "shell/app_services.h"

namespace story {

// The smallest picture a host shows is 360 px wide (a small phone at 360x640): a 44x44 px
// target there is this many picture units across.
inline constexpr int kSmallestPictureWidth = 360;
inline constexpr int kMinTarget =
    (44 * kPictureWidth + kSmallestPictureWidth - 1) / kSmallestPictureWidth;
// The sound switch: under the banner at the right, clear of every control.
inline constexpr Rect kSoundSwitch{kPictureWidth - 14 - 72, kBannerHeight + 8, 72, 72};
// The sound captions' row, between the story's controls and the bottom row; no control in it.
inline constexpr Rect kCaptionRow{0, 818, kPictureWidth, 48};

// What a control is for, which decides where it stands and how it is labelled. The presentation
// file gives each control its role.
enum class ControlRole {
  Dialogue,  // button: bottom right
  Branch,    // button151 ...: like the dialogue control
  Option,    // one1 ... thirtyfiveL3: stacked in the middle
  Place,     // the hub's places and people (the animated clips): a grid
  Story,     // a control drawn for one scene
  Restart,   // bottom left, away from the banner and from Next
  Yes,       // zeroyes: beside the no
  No,        // zeronope, zerono
  Skip,      // Skipping
  Play,      // ButtonPlay
  Credits,   // ButtonCredit
  Social,    // facebook, instagram, twitter
  Source,    // Clker, JewelBeat
  Back,      // BackButton
};

class Presentation;

struct PlacedControl {
  ControlId control = 0;
  Rect rect;  // in picture coordinates
};

// The controls on stage on a frame, each with its rectangle: the layout file's where it has
// one, otherwise the generated place of the control's role.
// `setApart`: a hub's place that leads on out of the hub, which stands apart from the places
// and from where Next stands on a dialogue frame, so that a player tapping on quickly does not
// leave the hub unseen.
std::vector<PlacedControl> placeControls(Frame frame, std::span<const ControlId> stage,
                                         const NameTable& controls,
                                         const Presentation& presentation, const LayoutFile& file,
                                         std::optional<ControlId> setApart = std::nullopt);
// Controls in the order a player reads them on screen: top to bottom, then left to right, those
// on one line as they came.
void sortInReadingOrder(std::vector<PlacedControl>& controls);

// The picture letterboxed in a window of w x h pixels: as large as fits, centred.
struct Viewport {
  Rect picture;  // in window pixels
  double scale = 1;
  Rect toWindow(const Rect& r) const;
  // A window pixel in picture coordinates (may lie outside the picture).
  void toPicture(int wx, int wy, int* px, int* py) const;
};
Viewport fitPicture(int windowWidth, int windowHeight);

// A tap is a press and a release on the same target; anything else is no tap.
template <typename Target>
class PressTracker {
 public:
  void press(std::optional<Target> target) { pressed_ = target; }
  // The tapped target, if the release landed on the one pressed.
  std::optional<Target> release(std::optional<Target> target) {
    std::optional<Target> tapped;
    if (pressed_ && target && *pressed_ == *target) tapped = target;
    pressed_.reset();
    return tapped;
  }
  void cancel() { pressed_.reset(); }
  const std::optional<Target>& pressed() const { return pressed_; }

 private:
  std::optional<Target> pressed_;
};

}  // namespace story
