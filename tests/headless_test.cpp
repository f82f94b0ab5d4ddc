// The headless protocol on fixture scene sets: command forms, errors, run limits and the wrap
// to frame 1, which runs the start-up entry again but not the advertising start-up.
#include <gtest/gtest.h>

#include "test_support.h"

namespace story {
namespace {

using testing::containsLines;
using testing::headlessSession;
using testing::sceneSet;
using testing::TempDir;

// A tiny story: title 2-3, menu 4, a checkpoint at 6 and a played stretch that wraps.
const char* kTiny =
    "timeline 12\n"
    "1 | startup | -\n"
    "2 | silence | -\n"
    "3 | - | -\n"
    "4 | hold | go: show 6; zz: show 4; Aa: show 4\n"
    "6 | save | button: play 7; restart: play 2\n"
    "7-12 | played through | -\n";

TEST(HeadlessTest, CommandsPrintStateAndStageAndIgnoreBlankAndCommentLines) {
  TempDir dir;
  const auto r = headlessSession(sceneSet(kTiny), dir.path(),
                                 "\n# a comment\nstate\n   \nstage\ntick 3\nstate\nstage\n"
                                 "tap nosuch\ntap button\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(containsLines(r.out,
                            "enter 1\nsilence\nstate 1 playing\nstage\nenter 2\nsilence\n"
                            "enter 3\nenter 4\nstate 4 held\nstage Aa go zz\n"
                            "untapped nosuch\nuntapped button"))
      << r.out;
}

TEST(HeadlessTest, TheWrapToFrameOneRunsTheStartUpEntryAgainButNotTheAdvertising) {
  TempDir dir;
  const auto r =
      headlessSession(sceneSet(kTiny), dir.path(), "run\ntap go\ntap button\nrun\nstate\n");
  EXPECT_TRUE(containsLines(r.out,
                            "enter 6\nsave 6\nenter 7\nenter 8\nenter 9\nenter 10\nenter 11\n"
                            "enter 12\nenter 1\nsilence\nenter 6\nsave 6\nstate 6 held"))
      << r.out;
  std::size_t adCalls = 0;
  for (std::size_t at = 0; (at = r.out.find("\nad ", at)) != std::string::npos; ++at) ++adCalls;
  EXPECT_TRUE(r.out.starts_with("ad initialise\n"));
  EXPECT_EQ(adCalls, 2U) << "banner and cache once, at start-up only";
}

TEST(HeadlessTest, AKeyEndsTheSessionAndLaterLinesAreNotRead) {
  TempDir dir;
  const auto r = headlessSession(sceneSet(kTiny), dir.path(), "key\nstate\nbogus\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.ends_with("enter 1\nsilence\nexit\n")) << r.out;
}

TEST(HeadlessTest, BadLinesStopWithTheirLineNumberAndStatusTwo) {
  for (const char* line : {"jump", "tick x", "tick -1", "tap", "tap two words", "state now",
                           "ad sunnyDay", "run 3", "key board"}) {
    TempDir dir;
    const auto r =
        headlessSession(sceneSet(kTiny), dir.path(), std::string("state\n\n") + line + "\nstate\n");
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_TRUE(r.err.starts_with("school-story: line 3: ")) << line << ": " << r.err;
    EXPECT_EQ(r.out.find("state", r.out.find("state") + 1), std::string::npos)
        << line << ": nothing after the bad line runs";
  }
}

TEST(HeadlessTest, RunOnASetThatNeverHoldsStopsAfterTwoPassesWithAMessage) {
  TempDir dir;
  const auto r = headlessSession(sceneSet("timeline 5\n1 | - | -\n"), dir.path(), "run\nstate\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("two passes"), std::string::npos) << r.err;
  EXPECT_TRUE(containsLines(r.out, "state 1 playing"))
      << "10 intervals from frame 1 end on frame 1";
}

TEST(HeadlessTest, RunOnAHeldFrameDoesNothing) {
  TempDir dir;
  const auto r = headlessSession(sceneSet(kTiny), dir.path(), "run\nrun\nstate\n");
  EXPECT_TRUE(containsLines(r.out, "enter 4\nstate 4 held")) << r.out;
}

}  // namespace
}  // namespace story
