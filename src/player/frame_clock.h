// The play segment's clock: frame k of a segment is due k frame intervals after the segment's
// start, computed from the start each time so that no rounding or oversleep ever adds up.
#pragma once

#include <chrono>
#include <cstdint>

namespace story {

using SteadyTime = std::chrono::steady_clock::time_point;

class FrameClock {
 public:
  explicit FrameClock(int framesPerSecond) : fps_(framesPerSecond) {}

  // A new segment: its first frame was entered at `start`; frame 1 of it is due one interval on.
  void startSegment(SteadyTime start) {
    start_ = start;
    stepped_ = 0;
  }
  // When the next frame of the segment is due.
  SteadyTime nextDeadline() const { return deadline(stepped_ + 1); }
  // How many frames are due by `now` and not yet stepped (more than one only after a stall).
  std::int64_t due(SteadyTime now) const {
    if (now < start_) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start_).count();
    const std::int64_t reached = elapsed * fps_ / kNanosPerSecond;
    return reached > stepped_ ? reached - stepped_ : 0;
  }
  void stepped() { ++stepped_; }
  // The segment stood still for `by` (a hidden page): every later frame is due that much later.
  void shift(std::chrono::nanoseconds by) { start_ += by; }
  std::int64_t steppedFrames() const { return stepped_; }
  SteadyTime deadline(std::int64_t frame) const {
    // Rounded up, so that a frame is never stepped before its time.
    const std::int64_t ns = (frame * kNanosPerSecond + fps_ - 1) / fps_;
    return start_ + std::chrono::nanoseconds(ns);
  }

 private:
  static constexpr std::int64_t kNanosPerSecond = 1'000'000'000;
  std::int64_t fps_;
  SteadyTime start_{};
  std::int64_t stepped_ = 0;
};

}  // namespace story
