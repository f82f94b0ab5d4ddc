// The generated storyboard art: for each frame, the place it belongs to (title sequence, menu,
// an episode, a route, an ending, the credits), what the frame is, and the colours to draw it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene_table.h"

namespace story {

struct FrameArt {
  std::string title;   // "Title sequence", "Main menu", "Episode 3", "Ashley route" ...
  std::string kind;    // "Dialogue", "Choice point 7", "Hub", "Sub-scene", "Confirmation" ...
  std::string detail;  // a further line, may be empty: "Checkpoint: episode 3 begins"
  std::uint32_t background = 0;  // 0xRRGGBB
  std::uint32_t accent = 0;
};

class Storyboard {
 public:
  explicit Storyboard(const SceneTable& table);
  FrameArt describe(Frame frame) const;

 private:
  void findSubScenes();

  const SceneTable& table_;
  std::vector<bool> subScene_;  // by frame: opened from a hub and leading back to it
};

}  // namespace story
