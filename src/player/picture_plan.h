// Which frames' pictures a host should have ready, most urgent first, read from the story's own
// graph rather than from frame numbers: the frame on screen; while a segment plays, the frames it
// runs through next; then the frames the on-stage controls' live bindings lead to (a show's
// frame, the next one for an advance, a play's first frame); then the rest of each segment one
// tap can start; then what the frames one tap away lead to in turn.
//
// Implements: the order, its cut at a byte budget, and the choice of a stand-in picture for a
// frame whose own is not ready. Does not: fetch, decode or keep anything (each host does that its
// own way), or wait for art: the story's clock never does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "engine/playhead.h"
#include "engine/scene_table.h"

namespace story {

class PicturePlan {
 public:
  explicit PicturePlan(const SceneTable& table) : table_(table) {}

  // At most `most` frames, each once, most urgent first.
  std::vector<Frame> order(const Playhead& playhead, std::size_t most) const;

 private:
  const SceneTable& table_;
};

// The first frames of `order` whose pictures fit in `budget` bytes together (the first always,
// whatever its size: it is the one on screen).
std::vector<Frame> withinBudget(std::span<const Frame> order, std::uint64_t budget,
                                const std::function<std::uint64_t(Frame)>& bytesOf);

// While a segment plays, a frame whose own picture is not ready yet is drawn with the latest
// frame of the same segment whose picture is at hand (drawn, or loaded too late for its own
// turn), so that the picture does not fall back to the storyboard art; a held frame gets the
// storyboard art until its own arrives.
class StandInPicture {
 public:
  // A picture was put on screen: `frame`, with its own picture or not, while a segment that
  // started on `segmentStart` played (or held, when `playing` is false).
  void drawn(Frame frame, bool own, bool playing, Frame segmentStart);
  // `frame`'s picture arrived while the segment from `segmentStart` is on `current`; true when
  // it is now the stand-in (a frame of this segment already passed, later than the last one).
  bool loaded(Frame frame, Frame current, bool playing, Frame segmentStart);
  // The frame whose picture to draw for `frame` while its own is not ready; none: the
  // storyboard art.
  std::optional<Frame> forFrame(Frame frame, bool playing, Frame segmentStart) const;

 private:
  Frame lastOwn_ = 0;       // the latest frame of the segment whose picture is at hand
  Frame lastSegment_ = -1;  // the segment it was drawn in, by its first frame
};

}  // namespace story
