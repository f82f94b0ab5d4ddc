// Control placement by role (the roles come from the presentation file), the layout file of an
// art pack, letterboxing.
#include "player/placement.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "player/presentation.h"
#include "shell/log_text.h"

namespace story {

namespace {

// Decides where controls go on the picture and where the picture goes in the window.
// LayoutFile::parse() reads an art pack's text into rectangles kept by control name, and find()
// picks the one for a frame. placeControls() first gives every control a place by its role, then
// lets the layout file replace it. fitPicture() works out a scale and centred position, which
// Viewport uses to turn picture rectangles into window ones and window points back into picture
// ones.
std::optional<int> parseInt(std::string_view s) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be a number: "12px" stops early and is refused, as are empty text, a
  // leading plus sign and a value too large for int.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

LayoutFile LayoutFile::parse(std::string_view text, std::string_view fileName, Warnings& warnings) {
  LayoutFile file;
  int lineNo = 0;
  // Split by hand rather than through string streams, which would bring the whole of the
  // stream library into the web build for this one reader.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; start then passes the size and the
    // loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    std::vector<std::string> w;
    for (std::size_t i = 0; i < raw.size();) {
      while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r')) ++i;
      const std::size_t from = i;
      while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r') ++i;
      if (i > from) w.emplace_back(raw.substr(from, i - from));
    }
    // Blank and comment-only lines are skipped without a warning, but they were counted, so line
    // numbers in warnings match the file.
    if (w.empty()) continue;
    const auto bad = [&](const std::string& why) {
      warnings.warn(std::string(fileName) + ":" + std::to_string(lineNo) + ": " + why +
                    "; line ignored");
    };
    Entry entry;
    std::size_t at = 0;
    if (w.size() == 6) {
      const std::string& frames = w[0];
      const auto dash = frames.find('-');
      // Without a dash, substr() takes the whole word: "81" gives 81 to 81 and "81-90" gives 81 to
      // 90. "-5" has nothing before its dash and "90-81" runs backwards, so both are refused.
      const auto first = parseInt(frames.substr(0, dash));
      const auto last = dash == std::string::npos ? first : parseInt(frames.substr(dash + 1));
      if (!first || !last || *first < 1 || *last < *first) {
        bad("'" + boundedLogText(frames, 40) + "' is not a frame or a run of frames");
        continue;
      }
      entry.first = *first;
      entry.last = *last;
      at = 1;
    } else if (w.size() != 5) {
      bad("expected [FRAMES] NAME X Y W H");
      continue;
    }
    std::array<std::optional<int>, 4> v = {parseInt(w[at + 1]), parseInt(w[at + 2]),
                                           parseInt(w[at + 3]), parseInt(w[at + 4])};
    // Must come before the range test below, which reads all four values without checking them
    // again.
    if (!v[0] || !v[1] || !v[2] || !v[3] || *v[2] <= 0 || *v[3] <= 0) {
      bad("the rectangle needs four whole numbers, with a positive width and height");
      continue;
    }
    // Within a picture's size of the picture on every side, so that no sum overflows.
    if (*v[0] < -kPictureWidth || *v[0] > 2 * kPictureWidth || *v[1] < -kPictureHeight ||
        *v[1] > 2 * kPictureHeight || *v[2] > 2 * kPictureWidth || *v[3] > 2 * kPictureHeight) {
      bad("the rectangle lies too far outside the " + std::to_string(kPictureWidth) + "x" +
          std::to_string(kPictureHeight) + " picture");
      continue;
    }
    entry.rect = Rect{*v[0], *v[1], *v[2], *v[3]};
    file.entries_[w[at]].push_back(entry);
  }
  return file;
}

std::optional<Rect> LayoutFile::find(std::string_view control, Frame frame) const {
  auto it = entries_.find(control);
  if (it == entries_.end()) return std::nullopt;
  std::optional<Rect> everyFrame;
  // A first frame of 0 marks a line for every frame; parse() refuses written frame numbers below
  // 1, so the two cannot be confused. Where runs overlap, the earlier line wins, but among lines
  // for every frame the later one does.
  for (const Entry& e : it->second) {
    if (e.first == 0) {
      everyFrame = e.rect;
    } else if (frame >= e.first && frame <= e.last) {
      return e.rect;  // a line for this frame wins
    }
  }
  return everyFrame;
}

// Roles are handled in the order ControlRole declares them, which also decides who gets the
// rightmost slots of the bottom row. A control equal to setApart goes to that row whatever its
// role.
std::vector<PlacedControl> placeControls(Frame frame, std::span<const ControlId> stage,
                                         const NameTable& controls,
                                         const Presentation& presentation, const LayoutFile& file,
                                         std::optional<ControlId> setApart) {
  // Group by role, each group in a stable order (options by their digit, the rest by name).
  std::map<ControlRole, std::vector<std::pair<std::string, ControlId>>> groups;
  for (ControlId c : stage)
    groups[presentation.controlRole(controls.name(c))].emplace_back(controls.name(c), c);
  for (auto& [role, members] : groups) std::sort(members.begin(), members.end());

  std::vector<PlacedControl> placed;
  const auto put = [&](ControlId c, Rect r) { placed.push_back({c, r}); };
  int nextSlot = 0;  // the bottom-right row, filled from the right: Next, branches, Skip
  const auto bottomRight = [&](ControlId c) {
    // Slots are 150 wide and 162 apart, leaving gaps of 12: the first starts 164 from the right
    // edge, the second 326.
    put(c, Rect{kPictureWidth - 14 - 150 - nextSlot * 162, kPictureHeight - 86, 150, 72});
    ++nextSlot;
  };
  for (auto& [role, members] : groups) {
    int n = -1;  // the control's place in its group
    for (std::size_t i = 0; i < members.size(); ++i) {
      const ControlId c = members[i].second;
      if (setApart && c == *setApart) {
        bottomRight(c);
        continue;
      }
      // Counted only after the set-apart test, so that control leaves no hole: of three options
      // with the second set apart, the others stand at y 430 and 530.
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
          // Two columns, filled row by row: n = 3 lands at x 280, y 462.
          put(c, Rect{30 + (n % 2) * 250, 350 + (n / 2) * 112, 230, 96});
          break;
        case ControlRole::Story:
          // Stacks upwards from the bottom: y 740, then 654.
          put(c, Rect{120, 740 - n * 86, 300, 72});
          break;
        case ControlRole::Restart:
          put(c, Rect{14, kBannerHeight + 14, 116, 44});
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
          const std::string& name = members[i].first;
          // Any name other than the first two takes the third place.
          const int pos = name == "facebook" ? 0 : name == "instagram" ? 1 : 2;
          put(c, Rect{45 + pos * 155, 720, 140, 60});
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
  }
  // Done last, so a control moved by the file still uses up its default slot and the others do not
  // shift.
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
