// Storyboard descriptions: places by frame range, kinds by the controls on stage, and the
// sub-scenes found by walking each hub's places back to the hub.
#include "player/storyboard.h"

#include <algorithm>
#include <array>

#include "player/placement.h"

namespace story {

namespace {

struct Place {
  Frame first, last;
  const char* title;
  std::uint32_t background, accent;
};

// The story's places in frame order; frames past the last belong to the closing credits.
constexpr std::array<Place, 29> kPlaces = {{
    {1, 80, "Title sequence", 0x1d2b53, 0xffcc4d},
    {81, 82, "Main menu", 0x23395b, 0xffcc4d},
    {83, 84, "Credits", 0x2c3e50, 0x9bd7ff},
    {85, 95, "Play prelude", 0x34495e, 0xffcc4d},
    {96, 242, "Episode 1", 0x2e5e4e, 0xb8f2c8},
    {243, 334, "Episode 2", 0x3b5b7a, 0xbfe0ff},
    {335, 434, "Episode 3", 0x5b4a7a, 0xe0d0ff},
    {435, 576, "Episode 4", 0x7a4a4a, 0xffd0d0},
    {577, 690, "Episode 5", 0x4a6a3a, 0xd8f5b0},
    {691, 869, "Episode 6", 0x3a5a6a, 0xb0e8f5},
    {870, 908, "Episode 7", 0x6a5a3a, 0xf5e0b0},
    {909, 1162, "Episode 8", 0x4a3a6a, 0xd8c8ff},
    {1163, 1214, "Episode 9", 0x3a6a5a, 0xb0f5dc},
    {1215, 1459, "Episode 10", 0x6a3a5a, 0xf5b0dc},
    {1460, 1503, "Episode 11", 0x3a4a6a, 0xb8c8f5},
    {1504, 1613, "Episode 12", 0x5a6a3a, 0xe8f5b0},
    {1614, 1769, "Episode 13", 0x6a4a3a, 0xf5c8b0},
    {1770, 1928, "Episode 14", 0x3a6a6a, 0xb0f5f5},
    {1929, 2080, "Episode 15", 0x5a3a6a, 0xe0b0f5},
    {2081, 2293, "Episode 16", 0x6a6a3a, 0xf5f5b0},
    {2294, 2378, "Episode 17: route selection", 0x44475a, 0xffd479},
    {2379, 2806, "Ashley route", 0x7a3b5c, 0xffc2e0},
    {2807, 3070, "Eliza route", 0x2f6b6b, 0xb5fff5},
    {3071, 3270, "Leon route", 0x7a5a2a, 0xffe0a8},
    {3271, 3380, "Cut-scene", 0x2b2b3b, 0xd0d0ff},
    {3381, 3713, "Ending: Ashley route", 0x5c2b45, 0xffc2e0},
    {3714, 4207, "Ending: Eliza route", 0x234f4f, 0xb5fff5},
    {4208, 4464, "Ending: Leon route", 0x5c4420, 0xffe0a8},
    {4465, 0x7fffffff, "Closing credits", 0x141414, 0xffcc4d},
}};

const Place* placeOf(Frame f) {
  for (const Place& p : kPlaces)
    if (f >= p.first && f <= p.last) return &p;
  return nullptr;
}

// The first move of an action list: its target frame for show and advance, nothing for the rest.
std::optional<Frame> shownFrom(const ActionList& actions, Frame from) {
  for (const ControlAction& a : actions) {
    if (a.kind == ControlKind::Show) return a.arg;
    if (a.kind == ControlKind::Advance) return from + 1;
    if (a.kind == ControlKind::Play) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

Storyboard::Storyboard(const SceneTable& table)
    : table_(table), subScene_(static_cast<std::size_t>(table.lastFrame()) + 2, false) {
  findSubScenes();
}

void Storyboard::findSubScenes() {
  const NameTable& names = table_.controls();
  const auto isHub = [&](Frame f) {
    for (ControlId c : table_.stage(f))
      if (controlRole(names.name(c)) == ControlRole::Place) return true;
    return false;
  };
  for (const SceneRecord& hub : table_.records()) {
    if (!isHub(hub.frame)) continue;
    for (const Binding& b : hub.bindings) {
      if (controlRole(names.name(b.control)) != ControlRole::Place) continue;
      auto start = shownFrom(b.actions, hub.frame);
      if (!start || isHub(*start)) continue;
      // Walk the dialogue the place opens, carrying the last binding over frames that bind
      // nothing, until it is back at a hub (a sub-scene) or goes elsewhere.
      std::vector<Frame> walked;
      Frame f = *start;
      const ActionList* carried = nullptr;
      bool back = false;
      for (int step = 0; step < 200 && f >= 1 && f <= table_.lastFrame(); ++step) {
        if (isHub(f)) {
          back = true;
          break;
        }
        walked.push_back(f);
        if (const SceneRecord* r = table_.record(f); r && !r->bindings.empty())
          carried = &r->bindings.front().actions;
        if (!carried) break;
        auto next = shownFrom(*carried, f);
        if (!next || *next == f) break;
        f = *next;
      }
      if (!back) continue;
      for (Frame w : walked) subScene_[static_cast<std::size_t>(w)] = true;
    }
  }
}

FrameArt Storyboard::describe(Frame frame) const {
  FrameArt art;
  const Place* place = placeOf(frame);
  art.title = place ? place->title : "The story";
  art.background = place ? place->background : 0x303030;
  art.accent = place ? place->accent : 0xffffff;

  const NameTable& names = table_.controls();
  std::string choice;
  bool places = false, confirm = false, controls = false;
  for (ControlId c : table_.stage(frame)) {
    controls = true;
    const std::string& name = names.name(c);
    switch (controlRole(name)) {
      case ControlRole::Option:
        choice = choicePointOf(name);
        break;
      case ControlRole::Place:
        places = true;
        break;
      case ControlRole::Yes:
      case ControlRole::No:
        confirm = true;
        break;
      default:
        break;
    }
  }
  const std::string title = art.title;
  if (frame <= 80 && place && place->first == 1) {
    art.kind = "Title sequence";
    art.detail = "frame " + std::to_string(frame) + " of 80";
  } else if (title == "Main menu") {
    art.kind = "Play, the credits, the maker's pages";
  } else if (title == "Credits") {
    art.kind = "Credits screen: the sources";
  } else if (title == "Play prelude") {
    art.kind = "Prelude to episode 1";
  } else if (title == "Closing credits") {
    art.kind = "Closing credits";
  } else if (title.rfind("Ending", 0) == 0) {
    art.kind = "Ending";
  } else if (!choice.empty()) {
    art.kind = "Choice point " + choice;
  } else if (confirm) {
    art.kind = "Confirmation: go on with this route?";
  } else if (places) {
    art.kind = "Hub: pick a place or a person";
  } else if (subScene_[static_cast<std::size_t>(std::clamp(frame, 0, table_.lastFrame() + 1))]) {
    art.kind = "Sub-scene";
  } else if (!controls) {
    art.kind = title == "Cut-scene" ? "Cut-scene" : "Played through";
  } else {
    art.kind = "Dialogue";
  }
  if (table_.isCheckpointFrame(frame)) art.detail = "Checkpoint: " + title + " begins";
  return art;
}

}  // namespace story
