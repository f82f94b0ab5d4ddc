// The generated storyboard: for each frame, where the player is in the story (title sequence,
// menu, an episode, a route, an ending, the credits), what the frame is (dialogue, a choice
// point, a hub, a sub-scene, a confirmation, a cut-scene), how far along its run it is, the
// colours and backdrop to draw it with, and each control's player-facing label.
//
// Implements: every frame's FrameView, worked out once from the scene table's static bindings
// (a frame that binds nothing carries the bindings of the frame before it) and the presentation
// file. Does not: draw anything, or name a frame number or a control's internal name.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_table.h"
#include "player/placement.h"
#include "player/presentation.h"

namespace story {

struct ControlView {
  ControlId control = 0;
  ControlRole role = ControlRole::Story;
  std::string label;    // "Next", "Go on", "Option 2", "Place 3", "Yes, take this route" ...
  bool goesOn = false;  // the frame's go-on control; on a hub, the one place that leads on
  bool operator==(const ControlView&) const = default;
};

// A hub's place already visited in this run, as every host labels it: the tick before the label
// is drawn on the button, listed by the terminal and read out on the page.
inline std::string visitedLabel(const std::string& label) {
  return "\u2713 " + label;
}

struct FrameView {
  ScreenKind kind = ScreenKind::Episode;
  std::string where;        // "Episode 6 of 16", "Ashley route", "Ending: Ashley route, love path"
  std::string what;         // "Dialogue", "Choice point 7", "Hub: pick a place or a person" ...
  std::string position;     // "3 / 6", "Option 2 of choice point 1 · 1 / 3"; may be empty
  bool checkpoint = false;  // an episode begins here
  bool branch = false;      // on a choice point's branch, before it rejoins
  int episode = 0;          // 1..17 for the episodes and the cut-scenes they play, 0 otherwise
  Palette palette;
  std::string backdrop;
  std::vector<ControlView> controls;  // on stage, in reading order (top to bottom, left to right)
  bool operator==(const FrameView&) const = default;
};

class Storyboard {
 public:
  // `snapshot`: what snapshot() gave for this table and presentation at build time, which
  // spares the story-wide passes at start; one that does not fit is passed over.
  explicit Storyboard(const SceneTable& table, const Presentation& presentation,
                      std::string_view snapshot = {});
  // From `snapshot` alone: none when it does not fit. A host that always has one (the web's)
  // links none of the story-wide passes this way (4 KB of its module gzipped).
  static std::unique_ptr<Storyboard> restore(const SceneTable& table,
                                             const Presentation& presentation,
                                             std::string_view snapshot);
  ~Storyboard();
  Storyboard(const Storyboard&) = delete;
  Storyboard& operator=(const Storyboard&) = delete;
  // Any frame 1..lastFrame; frames past it are the closing credits' own.
  FrameView describe(Frame frame) const;
  bool isHub(Frame frame) const;
  // The hub's one place that leads on, which stands apart from the others; none elsewhere.
  std::optional<ControlId> setApart(Frame frame) const;
  // The controls on stage where they stand on the picture (the art pack's layout file wins).
  std::vector<PlacedControl> place(Frame frame, const LayoutFile& file) const;
  const Presentation& presentation() const { return presentation_; }
  std::string snapshot() const;
  bool restored() const { return restored_; }  // made from a snapshot

 private:
  const SceneTable& table_;
  const Presentation& presentation_;
  struct Unbuilt {};
  Storyboard(const SceneTable& table, const Presentation& presentation, Unbuilt);
  struct Analysis;  // the story-wide passes each view is made from
  std::unique_ptr<Analysis> analysis_;
  mutable std::vector<std::optional<FrameView>> views_;  // by frame, made on first use; back():
                                                         // past the last frame
  bool restored_ = false;
};

}  // namespace story
