// The pictures' order follows the story's graph: the frame on screen, then where its on-stage
// controls lead, then the segments one tap starts; a running segment's frames come first; the
// budget cuts the order; a segment frame without its picture borrows the segment's last one.
#include "player/picture_plan.h"

#include <gtest/gtest.h>

#include "engine/sound_cues.h"
#include "test_support.h"

namespace story {
namespace {

using testing::sceneSet;

struct NoHost final : SceneHost {
  void startupEntry() override {}
  void save(Frame) override {}
  void openLink(NameId) override {}
};

// A held hub on 10: a place (show 20), the way on (play 30, a segment to the hold at 34), and a
// dialogue run from 20 stepped by a carried advance.
constexpr const char* kScenes = R"(timeline 60
1 | - | -
2-9 | played through | -
10 | hold | place: show 20; wayon: play 30; button: advance
11 | - | next: show 40
20 | - | button: advance
21-22 | plain | button (carried): advance
23 | - | button: show 10
30-33 | played through | -
34 | hold | button: show 50
40 | - | -
50 | - | -
)";

struct Rig {
  SceneTable table = sceneSet(kScenes);
  testing::RecordingSound sound;
  SoundCues cues{table, sound, nullptr};
  NoHost host;
  Playhead playhead{table, cues, host, nullptr};
  PicturePlan plan{table};
};

TEST(PicturePlan, HeldFrameFirstThenWhereItsControlsLeadThenTheSegmentsATapStarts) {
  Rig rig;
  rig.playhead.show(10);
  // 10 itself; one tap away 20, 30, 11 (binding order); 30's segment 31-34; then two taps away:
  // 20's advance to 21, 34's show 50 is past the segment, and 11's show 40.
  EXPECT_EQ(rig.plan.order(rig.playhead, 100),
            (std::vector<Frame>{10, 20, 30, 11, 31, 32, 33, 34, 21, 40}));
  EXPECT_EQ(rig.plan.order(rig.playhead, 3), (std::vector<Frame>{10, 20, 30}));
}

TEST(PicturePlan, ACarriedAdvanceLeadsOnThroughAPlainRun) {
  Rig rig;
  rig.playhead.show(10);
  rig.playhead.tap(*rig.table.controls().find("place"));   // 20: button advances
  rig.playhead.tap(*rig.table.controls().find("button"));  // 21, carried
  EXPECT_EQ(rig.plan.order(rig.playhead, 100), (std::vector<Frame>{21, 22, 23}));
}

TEST(PicturePlan, ARunningSegmentsFramesComeFirstThenWhatItsHoldBinds) {
  Rig rig;
  rig.playhead.show(10);
  rig.playhead.tap(*rig.table.controls().find("wayon"));  // playing from 30
  ASSERT_TRUE(rig.playhead.playing());
  EXPECT_EQ(rig.plan.order(rig.playhead, 100), (std::vector<Frame>{30, 31, 32, 33, 34, 50}));
  rig.playhead.tick();
  rig.playhead.tick();
  EXPECT_EQ(rig.plan.order(rig.playhead, 3), (std::vector<Frame>{32, 33, 34}));
}

TEST(PicturePlan, TheBudgetKeepsTheMostUrgentAndAlwaysTheFrameOnScreen) {
  const std::vector<Frame> order{10, 20, 30, 11};
  const auto twoMb = [](Frame) -> std::uint64_t { return 2 << 20; };
  EXPECT_EQ(withinBudget(order, 5 << 20, twoMb), (std::vector<Frame>{10, 20}));
  EXPECT_EQ(withinBudget(order, 1, twoMb), (std::vector<Frame>{10}));
  EXPECT_TRUE(withinBudget({}, 1, twoMb).empty());
}

TEST(StandInPicture, ASegmentFrameBorrowsTheSegmentsLastOwnPictureAndAHeldFrameNone) {
  StandInPicture standIn;
  EXPECT_EQ(standIn.forFrame(31, true, 30), std::nullopt);  // nothing of this segment yet
  standIn.drawn(30, true, true, 30);
  standIn.drawn(31, false, true, 30);
  EXPECT_EQ(standIn.forFrame(32, true, 30), 30);
  EXPECT_EQ(standIn.forFrame(30, true, 30), std::nullopt);   // its own is the one drawn
  EXPECT_EQ(standIn.forFrame(61, true, 60), std::nullopt);   // another segment
  EXPECT_EQ(standIn.forFrame(34, false, 30), std::nullopt);  // held: the storyboard art
  standIn.drawn(34, false, false, 30);
  EXPECT_EQ(standIn.forFrame(35, true, 30), std::nullopt);  // a new segment from the same frame
}

TEST(StandInPicture, APictureLoadedTooLateForItsTurnStandsInForTheFramesAfterIt) {
  StandInPicture standIn;
  EXPECT_FALSE(standIn.loaded(33, 32, true, 30));   // still to come: it will be drawn as itself
  EXPECT_FALSE(standIn.loaded(20, 32, true, 30));   // before this segment
  EXPECT_FALSE(standIn.loaded(31, 32, false, 30));  // held: the storyboard art
  EXPECT_TRUE(standIn.loaded(31, 32, true, 30));
  EXPECT_EQ(standIn.forFrame(32, true, 30), 31);
  EXPECT_FALSE(standIn.loaded(30, 33, true, 30));  // older than the one at hand
  standIn.drawn(33, true, true, 30);
  EXPECT_FALSE(standIn.loaded(32, 34, true, 30));
  EXPECT_EQ(standIn.forFrame(34, true, 30), 33);
}

}  // namespace
}  // namespace story
