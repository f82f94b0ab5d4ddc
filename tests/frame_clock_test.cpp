// The play segment clock: deadlines from the segment's start, no drift, catching up after stalls.
#include "player/frame_clock.h"

#include <gtest/gtest.h>

namespace story {
namespace {

using std::chrono::nanoseconds;

TEST(FrameClock, DeadlinesAreCountedFromTheSegmentStartWithoutDrift) {
  FrameClock clock(24);
  const SteadyTime start = SteadyTime{} + std::chrono::hours(1);
  clock.startSegment(start);
  // Frame k is due at k/24 s, exactly (rounded up to the nanosecond), however many came before.
  for (std::int64_t k : {1LL, 2LL, 3LL, 24LL, 1000LL, 24LL * 3600}) {
    const auto expected = nanoseconds((k * 1'000'000'000 + 23) / 24);
    EXPECT_EQ(clock.deadline(k) - start, expected) << "frame " << k;
  }
  // Stepping frame after frame lands on the same deadlines as computing them afresh.
  for (int i = 0; i < 86400; ++i) clock.stepped();
  EXPECT_EQ(clock.nextDeadline() - start, nanoseconds((86401LL * 1'000'000'000 + 23) / 24));
}

TEST(FrameClock, FramesFallDueAtTheirDeadlinesAndAStallCatchesUp) {
  FrameClock clock(24);
  const SteadyTime start = SteadyTime{} + std::chrono::seconds(5);
  clock.startSegment(start);
  EXPECT_EQ(clock.due(start), 0);
  EXPECT_EQ(clock.due(clock.deadline(1) - nanoseconds(1)), 0) << "not before its time";
  EXPECT_EQ(clock.due(clock.deadline(1)), 1);
  clock.stepped();
  EXPECT_EQ(clock.due(clock.deadline(1)), 0) << "a frame is stepped once";
  EXPECT_EQ(clock.due(clock.deadline(5) + nanoseconds(100)), 4) << "after a stall";
  // A new segment counts from its own start.
  const SteadyTime later = start + std::chrono::seconds(10);
  clock.startSegment(later);
  EXPECT_EQ(clock.due(later), 0);
  EXPECT_EQ(clock.nextDeadline(), clock.deadline(1));
  EXPECT_EQ(clock.deadline(1) - later, nanoseconds(41'666'667));
}

}  // namespace
}  // namespace story
