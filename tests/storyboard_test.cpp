// The generated storyboard: every frame tells the player where they are and what it is.
#include "player/storyboard.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace story {
namespace {

TEST(Storyboard, FramesSayTheirPlaceAndWhatTheyAre) {
  const Storyboard board(testing::builtinStory());
  struct Case {
    Frame frame;
    const char* title;
    const char* kind;  // how the kind line starts
  };
  const Case cases[] = {
      {1, "Title sequence", "Title sequence"},
      {40, "Title sequence", "Title sequence"},
      {81, "Main menu", "Play, the credits"},
      {83, "Credits", "Credits screen"},
      {85, "Play prelude", "Prelude"},
      {96, "Episode 1", "Dialogue"},
      {117, "Episode 1", "Choice point 1"},
      {150, "Episode 1", "Played through"},
      {243, "Episode 2", "Dialogue"},
      {691, "Episode 6", "Hub"},
      {693, "Episode 6", "Sub-scene"},
      {694, "Episode 6", "Sub-scene"},
      {2294, "Episode 17: route selection", "Dialogue"},
      {2305, "Episode 17: route selection", "Hub"},
      {2310, "Episode 17: route selection", "Sub-scene"},
      {2335, "Episode 17: route selection", "Confirmation"},
      {2383, "Ashley route", "Choice point 34A"},
      {2813, "Eliza route", "Choice point 34E"},
      {3280, "Cut-scene", "Cut-scene"},
      {3466, "Ending: Ashley route", "Ending"},
      {4465, "Closing credits", "Closing credits"},
      {5000, "Closing credits", "Closing credits"},
  };
  for (const Case& c : cases) {
    const FrameArt art = board.describe(c.frame);
    EXPECT_EQ(art.title, c.title) << "frame " << c.frame;
    EXPECT_EQ(art.kind.rfind(c.kind, 0), 0u) << "frame " << c.frame << ": " << art.kind;
  }
}

TEST(Storyboard, CheckpointsAndTheTitleSequenceSayMore) {
  const Storyboard board(testing::builtinStory());
  EXPECT_EQ(board.describe(96).detail, "Checkpoint: Episode 1 begins");
  EXPECT_EQ(board.describe(1929).detail, "Checkpoint: Episode 15 begins");
  EXPECT_EQ(board.describe(37).detail, "frame 37 of 80");
  EXPECT_EQ(board.describe(117).detail, "");
  // Places look apart: neighbouring episodes have different backgrounds.
  EXPECT_NE(board.describe(242).background, board.describe(243).background);
  EXPECT_NE(board.describe(2400).background, board.describe(2900).background);
}

TEST(Storyboard, ASmallSceneSetIsDescribedToo) {
  const SceneTable table = testing::sceneSet(
      "timeline 200\n"
      "1 | startup | -\n"
      "2 | hold | go: show 103\n"
      "103 | - | navigation1: show 105; go: show 106\n"
      "105 | - | button: show 103\n"
      "106 | - | one1: show 103\n");
  const Storyboard board(table);
  EXPECT_EQ(board.describe(2).kind, "Title sequence");  // frames 1-80 are the title sequence
  EXPECT_EQ(board.describe(103).kind.rfind("Hub", 0), 0u);
  EXPECT_EQ(board.describe(105).kind, "Sub-scene");
  EXPECT_EQ(board.describe(106).kind, "Choice point 1");
  EXPECT_EQ(board.describe(150).kind, "Played through");
}

}  // namespace
}  // namespace story
