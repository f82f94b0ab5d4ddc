// Control placement by role (the roles come from the presentation file) or by an art pack's
// layout file, letterboxing.
#include "player/placement.h"

#include <algorithm>
#include <cmath>

#include "engine/insertion_sort.h"
#include "player/presentation.h"

namespace story {

namespace {

// A hub's way out: a wide bar below the places, left of centre, nowhere near Next's corner.
constexpr Rect kLeaveHub{30, 728, 300, 72};

}  // namespace

std::vector<PlacedControl> placeControls(Frame frame, std::span<const ControlId> stage,
                                         const NameTable& controls,
                                         const Presentation& presentation, const LayoutFile& file,
                                         std::optional<ControlId> setApart) {
  // Grouped by role, in the roles' order, each group in a stable order (options by their digit,
  // the rest by name): one list sorted, not a map of lists of copied names.
  struct Member {
    ControlRole role;
    std::string_view name;
    ControlId control;
  };
  std::vector<Member> members;
  for (ControlId c : stage)
    members.push_back({presentation.controlRole(controls.name(c)), controls.name(c), c});
  insertionSort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    if (a.role != b.role) return a.role < b.role;
    return a.name != b.name ? a.name < b.name : a.control < b.control;
  });

  std::vector<PlacedControl> placed;
  const auto put = [&](ControlId c, Rect r) { placed.push_back({c, r}); };
  int nextSlot = 0;  // the bottom-right row, filled from the right: Next, branches, Skip
  const auto bottomRight = [&](ControlId c) {
    put(c, Rect{kPictureWidth - 14 - 150 - nextSlot * 162, kPictureHeight - 86, 150, 72});
    ++nextSlot;
  };
  int n = -1;  // the control's place in its group
  for (std::size_t i = 0; i < members.size(); ++i) {
    const ControlRole role = members[i].role;
    if (i == 0 || role != members[i - 1].role) n = -1;
    const ControlId c = members[i].control;
    if (setApart && c == *setApart) {
      put(c, kLeaveHub);
      continue;
    }
    ++n;
    switch (role) {
      case ControlRole::Dialogue:
      case ControlRole::Branch:
      case ControlRole::Skip:
        bottomRight(c);
        break;
      case ControlRole::Option:
        put(c, Rect{50, 430 + n * 100, 440, 84});
        break;
      case ControlRole::Place:
        put(c, Rect{30 + (n % 2) * 250, 350 + (n / 2) * 112, 230, 96});
        break;
      case ControlRole::Story:
        put(c, Rect{120, 740 - n * 86, 300, 72});
        break;
      case ControlRole::Restart:
        put(c, Rect{14, kPictureHeight - 86, 150, 72});
        break;
      case ControlRole::Yes:
        put(c, Rect{70, 600 + n * 100, 180, 84});
        break;
      case ControlRole::No:
        put(c, Rect{290, 600 + n * 100, 180, 84});
        break;
      case ControlRole::Play:
        put(c, Rect{145, 470, 250, 90});
        break;
      case ControlRole::Credits:
        put(c, Rect{170, 590, 200, 70});
        break;
      case ControlRole::Social: {
        // Always in the same order, whichever of them are on stage.
        const std::string_view name = members[i].name;
        const int pos = name == "facebook" ? 0 : name == "instagram" ? 1 : 2;
        put(c, Rect{45 + pos * 155, 720, 140, 72});
        break;
      }
      case ControlRole::Source:
        put(c, Rect{110, 420 + n * 96, 320, 76});
        break;
      case ControlRole::Back:
        put(c, Rect{14, kPictureHeight - 86, 150, 72});
        break;
    }
  }
  for (PlacedControl& p : placed)
    if (auto r = file.find(controls.name(p.control), frame)) p.rect = *r;
  return placed;
}

Rect Viewport::toWindow(const Rect& r) const {
  // Rounds edges, not sizes, so touching rectangles still touch. At scale 1.5, x 1 with width 1
  // becomes 2 to 3, and its neighbour at x 2 starts at 3; rounding the width alone would give 2
  // and an overlap.
  const auto px = [&](int v) { return static_cast<int>(std::lround(v * scale)); };
  return Rect{picture.x + px(r.x), picture.y + px(r.y), px(r.x + r.w) - px(r.x),
              px(r.y + r.h) - px(r.y)};
}

// Rounds down because a cast alone rounds towards zero: at scale 2, a point one pixel left of the
// picture gives -0.5, which must become -1 and not 0, the picture's first column. Results may lie
// outside the picture.
void Viewport::toPicture(int wx, int wy, int* px, int* py) const {
  *px = static_cast<int>(std::floor((wx - picture.x) / scale));
  *py = static_cast<int>(std::floor((wy - picture.y) / scale));
}

// One sort for every caller, so that the module holds one copy of it.
void sortInReadingOrder(std::vector<PlacedControl>& controls) {
  insertionSort(controls.begin(), controls.end(),
                [](const PlacedControl& a, const PlacedControl& b) {
                  return a.rect.y != b.rect.y ? a.rect.y < b.rect.y : a.rect.x < b.rect.x;
                });
}

Viewport fitPicture(int windowWidth, int windowHeight) {
  Viewport v;
  const double sx = static_cast<double>(windowWidth) / kPictureWidth;
  const double sy = static_cast<double>(windowHeight) / kPictureHeight;
  // The smaller ratio keeps the whole picture in view, and the lower limit keeps toPicture() from
  // dividing by zero when a window has no size.
  v.scale = std::max(std::min(sx, sy), 1e-3);
  v.picture.w = static_cast<int>(std::lround(kPictureWidth * v.scale));
  v.picture.h = static_cast<int>(std::lround(kPictureHeight * v.scale));
  v.picture.x = (windowWidth - v.picture.w) / 2;
  v.picture.y = (windowHeight - v.picture.h) / 2;
  return v;
}

}  // namespace story
