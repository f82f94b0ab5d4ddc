// The pictures' order, from the playhead's live bindings and the scene table's segments.
#include "player/picture_plan.h"

#include <set>

namespace story {

namespace {

// Collects frames once each, in the order they were first asked for, up to a bound.
class FrameList {
 public:
  FrameList(const SceneTable& table, std::size_t most) : table_(table), most_(most) {}
  bool full() const { return frames_.size() >= most_; }
  void add(Frame f) {
    if (f < 1 || f > table_.lastFrame() || full() || !seen_.insert(f).second) return;
    frames_.push_back(f);
  }
  std::vector<Frame> take() { return std::move(frames_); }

 private:
  const SceneTable& table_;
  std::size_t most_;
  std::vector<Frame> frames_;
  std::set<Frame> seen_;  // a tree, as elsewhere in the web module: a hash table there is 2 KB
};

Frame nextFrame(const SceneTable& table, Frame f) {
  return f >= table.lastFrame() ? 1 : f + 1;
}

bool holds(const SceneTable& table, Frame f) {
  const SceneRecord* record = table.record(f);
  return record && record->holds;
}

// The frames a segment runs through after `from`, up to the one that holds it (which is
// included); a wrap to frame 1 ends it, since frame 1's start-up entry shows the checkpoint.
template <typename Add>
void segmentAfter(const SceneTable& table, Frame from, const FrameList& list, Add add) {
  Frame f = from;
  while (!holds(table, f) && !list.full()) {
    f = nextFrame(table, f);
    if (f == 1) return;
    add(f);
  }
}

// Where one tap's action list takes the playhead from `current`: the frame it enters, and
// whether a segment plays on from there. Nothing for an end alone or a link.
struct Move {
  Frame to = 0;
  bool plays = false;
};

std::optional<Move> moveOf(const SceneTable& table, const ActionList& actions, Frame current) {
  for (const ControlAction& a : actions) {
    switch (a.kind) {
      case ControlKind::Show:
        return Move{a.arg, false};
      case ControlKind::Advance:
        return Move{nextFrame(table, current), false};
      case ControlKind::Play:
        // A play of the frame on screen goes on from the next one without entering it again.
        if (a.arg == current) return Move{nextFrame(table, current), !holds(table, current)};
        return Move{a.arg, !holds(table, a.arg)};
      case ControlKind::End:
      case ControlKind::Open:
        break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<Frame> PicturePlan::order(const Playhead& playhead, std::size_t most) const {
  FrameList list(table_, most);
  const Frame current = playhead.current();
  list.add(current);
  const auto add = [&](Frame f) { list.add(f); };
  if (playhead.playing()) {
    // The rest of the running segment first: its frames fall due whatever the player does.
    segmentAfter(table_, current, list, add);
    Frame end = current;
    segmentAfter(table_, current, list, [&](Frame f) { end = f; });
    if (end != current && holds(table_, end) && table_.record(end))
      for (const Binding& b : table_.record(end)->bindings)
        if (auto move = moveOf(table_, b.actions, end)) list.add(move->to);
    return list.take();
  }
  // One tap away: the frame each live binding of a control on stage enters.
  std::vector<Move> moves;
  for (ControlId control : playhead.stage())
    for (const ActionList* actions : playhead.liveBindings(control))
      if (auto move = moveOf(table_, *actions, current)) {
        list.add(move->to);
        moves.push_back(*move);
      }
  // Then the segments those taps start, frame by frame.
  for (const Move& move : moves)
    if (move.plays) segmentAfter(table_, move.to, list, add);
  // Then two taps away: what the held frames one tap away bind, or, for a frame that binds
  // nothing, the carried advance of a dialogue run.
  for (const Move& move : moves) {
    if (move.plays) continue;
    const SceneRecord* record = table_.record(move.to);
    if (record && !record->bindings.empty()) {
      for (const Binding& b : record->bindings)
        if (auto next = moveOf(table_, b.actions, move.to)) list.add(next->to);
    } else if (move.to == nextFrame(table_, current)) {
      list.add(nextFrame(table_, move.to));
    }
  }
  return list.take();
}

std::vector<Frame> withinBudget(std::span<const Frame> order, std::uint64_t budget,
                                const std::function<std::uint64_t(Frame)>& bytesOf) {
  std::vector<Frame> kept;
  std::uint64_t used = 0;
  for (Frame f : order) {
    const std::uint64_t bytes = bytesOf(f);
    if (!kept.empty() && used + bytes > budget) break;
    used += bytes;
    kept.push_back(f);
  }
  return kept;
}

void StandInPicture::drawn(Frame frame, bool own, bool playing, Frame segmentStart) {
  if (!playing) {
    lastSegment_ = -1;
    return;
  }
  if (own) {
    lastOwn_ = frame;
    lastSegment_ = segmentStart;
  }
}

bool StandInPicture::loaded(Frame frame, Frame current, bool playing, Frame segmentStart) {
  if (!playing || frame < segmentStart || frame >= current) return false;
  if (lastSegment_ == segmentStart && frame <= lastOwn_) return false;
  lastOwn_ = frame;
  lastSegment_ = segmentStart;
  return true;
}

std::optional<Frame> StandInPicture::forFrame(Frame frame, bool playing, Frame segmentStart) const {
  if (!playing || lastSegment_ != segmentStart || lastOwn_ == frame) return std::nullopt;
  return lastOwn_;
}

}  // namespace story
