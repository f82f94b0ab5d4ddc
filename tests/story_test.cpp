// The main story as shipped, walked as a player would: every episode leads from its checkpoint
// to the next whatever is tapped, with the music stopped where it should be; and the places
// where a slip would show: carried steps, doubled bindings, hub re-entry, cut-scenes, resumes.
#include <gtest/gtest.h>

#include <iostream>
#include <ostream>

#include "rule_name.h"
#include "story_walk.h"

namespace story {
namespace {

using testing::builtinStory;
using testing::containsLines;
using testing::describePath;
using testing::explore;
using testing::rigHeldOn;
using testing::StepCase;
using testing::StoryRig;
using testing::tapInTurn;

// One row per episode: the walk starts at checkpoint, and each way out of it has to arrive at
// next.
struct EpisodeCase {
  Frame checkpoint;
  Frame next;
  std::vector<std::string> tracksOnArrival;  // what the next checkpoint's own entry starts
};

// GoogleTest prints a parameter through this operator in its messages; without one it falls back
// to dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EpisodeCase& c) {
  return out << c.checkpoint << " to " << c.next;
}

class Episode : public ::testing::TestWithParam<EpisodeCase> {};

// Every state a player can tap into reaches the next checkpoint, no other checkpoint is saved
// on the way, and no looping track of the episode is still sounding when it is reached.
TEST_P(Episode, EveryPathLeadsToTheNextCheckpointWithTheEpisodesMusicStopped) {
  const EpisodeCase& c = GetParam();
  const auto walk = explore(builtinStory(), c.checkpoint);
  // Must stop the test here: with no arrivals the loop below would check nothing and pass.
  ASSERT_FALSE(walk.arrivals.empty()) << "no path from " << c.checkpoint;
  for (const auto& arrival : walk.arrivals) {
    EXPECT_EQ(arrival.frame, c.next) << "after " << describePath(arrival.path);
    // Compares the whole list, so a track left over from the episode fails even where the next
    // checkpoint starts music of its own. Arriving at 691, for example, must leave navigate and
    // nothing else.
    EXPECT_EQ(arrival.tracks, c.tracksOnArrival) << "after " << describePath(arrival.path);
  }
  // One failure per path, without stopping, so a single run reports all the dead ends.
  for (const auto& path : walk.stranded) ADD_FAILURE() << "stranded after " << describePath(path);
  EXPECT_GT(walk.states, 1U);
  // tracksOn maps a frame to the distinct track lists found on it. Two lists for one frame mean
  // that two routes reach it with different music, so a size of 1 shows the music does not depend
  // on the route.
  for (const auto& [frame, sets] : walk.tracksOn)
    EXPECT_EQ(sets.size(), 1U) << "the music on frame " << frame << " depends on the way there";
  std::cout << "[ walked   ] " << walk.states << " states, " << walk.arrivals.size()
            << " ways into " << c.next << "\n";
}

const std::vector<std::string> kNavigate{"navigate"};

// The rows form a chain: each next is the checkpoint of the following row, from 96 through to
// 2294. A new checkpoint therefore has to split a row in two to keep the chain whole. The rows
// with kNavigate are those arriving at 691, 1163 and 1929, the same checkpoints that have a cue in
// the Resume table.
INSTANTIATE_TEST_SUITE_P(
    MainStory, Episode,
    ::testing::Values(EpisodeCase{96, 243, {}}, EpisodeCase{243, 335, {}},
                      EpisodeCase{335, 435, {}}, EpisodeCase{435, 577, {}},
                      EpisodeCase{577, 691, kNavigate}, EpisodeCase{691, 870, {}},
                      EpisodeCase{870, 909, {}}, EpisodeCase{909, 1163, kNavigate},
                      EpisodeCase{1163, 1215, {}}, EpisodeCase{1215, 1460, {}},
                      EpisodeCase{1460, 1504, {}}, EpisodeCase{1504, 1614, {}},
                      EpisodeCase{1614, 1770, {}}, EpisodeCase{1770, 1929, kNavigate},
                      EpisodeCase{1929, 2081, {}}, EpisodeCase{2081, 2294, {}}),
    [](const auto& info) { return "from" + std::to_string(info.param.checkpoint); });

class StoryStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(StoryStep, TracesWhatThePlayerWouldSeeAndHear) {
  testing::expectStep(GetParam());
}

// A row gives a description, the checkpoint to start from, the frame held on, the controls tapped
// in turn and the trace expected from those taps. In the first row two taps on 119 enter 120 and
// then 121. In the buttonxyt row the leading "button" is traced as untapped and moves nothing, and
// the seven taps after it enter 778 to 784. The description also becomes the test's name through
// ruleName, so it should differ from row to row.
INSTANTIATE_TEST_SUITE_P(
    MainStory, StoryStep,
    ::testing::Values(
        StepCase{"frame 120 relies on the advance carried from 119",
                 96,
                 119,
                 {"button", "button"},
                 "enter 120\nenter 121\ncue salah - 0 0"},
        StepCase{"670 cues and binds nothing; the carried advance steps over it",
                 577,
                 669,
                 {"button", "button"},
                 "enter 670\ncue betul channel112 0 0\nenter 671"},
        StepCase{"765 to 769 are stepped by the advance carried from 762",
                 691,
                 764,
                 {"button", "button", "button", "button", "button", "button"},
                 "enter 765\ncue salah channel132a 0 0\nenter 766\nenter 767\n"
                 "cue salah channel132b 0 0\nenter 768\nenter 769\ncue salah channel132c 0 0\n"
                 "enter 770"},
        StepCase{"buttonxyt steps its branch; button is not on stage there",
                 691,
                 777,
                 {"button", "buttonxyt", "buttonxyt", "buttonxyt", "buttonxyt", "buttonxyt",
                  "buttonxyt", "buttonxyt"},
                 "untapped button\nenter 778\nenter 779\nenter 780\nenter 781\nenter 782\n"
                 "enter 783\ncue salah channelxyt 0 0\nenter 784"},
        StepCase{"button151 steps the first branch of choice point 15",
                 909,
                 957,
                 {"button151", "button151", "button151", "button151", "button151", "button151"},
                 "enter 958\nenter 959\ncue betul channel151 0 0\nenter 960\nenter 961\n"
                 "enter 962\nenter 963"},
        StepCase{"344 binds button twice to 342: one tap enters 342 once",
                 335,
                 344,
                 {"button"},
                 "enter 342"},
        StepCase{"1172 binds button twice to 1168: one tap enters 1168 once",
                 1163,
                 1172,
                 {"button"},
                 "enter 1168"},
        StepCase{"hub 691 re-entered saves, silences and restarts navigate",
                 691,
                 691,
                 {"navigation1", "button", "button", "navigation3"},
                 "enter 693\nenter 694\nenter 691\nsave 691\nsilence\n"
                 "cue navigate channelAsh 0 100000\nenter 696"}),
    [](const auto& info) { return testing::ruleName(info.param.what); });

// The walk starts at checkpoint, and tracks is the full list expected to be sounding while the
// playhead is held on frame. An empty list means silence.
struct MusicCase {
  Frame checkpoint;
  Frame frame;
  std::vector<std::string> tracks;
};

std::ostream& operator<<(std::ostream& out, const MusicCase& c) {
  return out << c.frame;
}

class Music : public ::testing::TestWithParam<MusicCase> {};

// Where the looping tracks start and stop, on the frames either side of each boundary.
TEST_P(Music, TheTracksSoundingOnAFrameAreTheOnesItsEpisodeHasStartedAndNotSilenced) {
  const MusicCase& c = GetParam();
  const auto walk = explore(builtinStory(), c.checkpoint);
  const auto it = walk.tracksOn.find(c.frame);
  // A frame that the walk never holds on has no entry in the map, so this must stop the test
  // before the iterator is dereferenced.
  ASSERT_NE(it, walk.tracksOn.end()) << "frame " << c.frame << " is never held on";
  // Reads just the first track list for the frame. That is enough because the Episode test walks
  // from the same checkpoints and fails if a frame has more than one.
  EXPECT_EQ(*it->second.begin(), c.tracks) << "frame " << c.frame;
}

const std::vector<std::string> kRoom{"TrackRoom"}, kSchool{"SchoolIntro"};

// Rows come in pairs around a change: 111 is silent and 112 has TrackRoom, 141 still has it and
// 142 does not. In the episode from 691, navigate holds at 789, SchoolIntro has taken over by 795
// and lasts to 806, and 807 is silent.
INSTANTIATE_TEST_SUITE_P(
    MainStory, Music,
    ::testing::Values(MusicCase{96, 111, {}}, MusicCase{96, 112, kRoom}, MusicCase{96, 141, kRoom},
                      MusicCase{96, 142, {}}, MusicCase{691, 691, kNavigate},
                      MusicCase{691, 789, kNavigate}, MusicCase{691, 795, kSchool},
                      MusicCase{691, 806, kSchool}, MusicCase{691, 807, {}},
                      MusicCase{1163, 1163, kNavigate}, MusicCase{1163, 1198, kNavigate},
                      MusicCase{1929, 1929, kNavigate}, MusicCase{1929, 2061, kNavigate}),
    [](const auto& info) {
      // Uses both numbers, so the same frame can be tested from two checkpoints without a name
      // clash.
      return "frame" + std::to_string(info.param.frame) + "from" +
             std::to_string(info.param.checkpoint);
    });

// Tapping control on frame from jumps to first. The scene then plays up to each of holds in turn,
// and a tap on the last one leads to back.
struct CutSceneCase {
  Frame checkpoint;
  Frame from;
  const char* control;
  Frame first;
  std::vector<Frame> holds;  // each waits for button
  // Not always the frame after from: the scene entered from 1532 returns to 1534.
  Frame back;
};

std::ostream& operator<<(std::ostream& out, const CutSceneCase& c) {
  return out << c.from << " to " << c.first;
}

class CutScene : public ::testing::TestWithParam<CutSceneCase> {};

TEST_P(CutScene, PlaysThroughItsFramesAndReturnsIntoTheEpisode) {
  const CutSceneCase& c = GetParam();
  auto rig = rigHeldOn(builtinStory(), c.checkpoint, c.from);
  ASSERT_TRUE(rig);
  ASSERT_TRUE(rig->tapAndWait(c.control));
  // The first frame of the segment about to be checked. It moves past each hold as the loop goes
  // on.
  Frame expected = c.first;
  for (Frame hold : c.holds) {
    // Played frame by frame, without a tap, up to the hold.
    std::string run;
    // Builds one unbroken run of enter lines. For the scene from 1532 the first pass covers 3337
    // to 3358 and the second 3359 to 3380, so a skipped or repeated frame breaks the match.
    for (Frame f = expected; f <= hold; ++f) run += "enter " + std::to_string(f) + "\n";
    // The joined trace does not end in a newline but run does, so one is added to let the last
    // line match.
    EXPECT_TRUE(containsLines(rig->trace().joined() + "\n", run)) << "segment to " << hold;
    EXPECT_EQ(rig->playhead().current(), hold);
    EXPECT_FALSE(rig->playhead().playing());
    // Cleared before the tap, so that the next check sees just what this tap sets off: the next
    // segment or, after the last hold, the return.
    rig->trace().clear();
    ASSERT_TRUE(rig->tapAndWait("button"));
    expected = hold + 1;
  }
  EXPECT_EQ(rig->playhead().current(), c.back);
  // Exact equality, unlike the checks in the loop: the return has to enter back and trace nothing
  // else, so no save, cue or silence may come with it.
  EXPECT_EQ(rig->trace().joined(), "enter " + std::to_string(c.back));
}

INSTANTIATE_TEST_SUITE_P(
    MainStory, CutScene,
    ::testing::Values(CutSceneCase{243, 251, "button", 3271, {3292}, 252},
                      CutSceneCase{335, 354, "buttonaudiop", 3293, {3314}, 355},
                      CutSceneCase{577, 577, "buttonash", 3315, {3336}, 578},
                      CutSceneCase{1504, 1532, "buttonjump", 3337, {3358, 3380}, 1534}),
    [](const auto& info) {
      return "From" + std::to_string(info.param.from) + "Into" + std::to_string(info.param.first) +
             "AndBackTo" + std::to_string(info.param.back);
    });

struct ResumeCase {
  Frame checkpoint;
  const char* cue;  // the music its entry starts, or ""
};

std::ostream& operator<<(std::ostream& out, const ResumeCase& c) {
  return out << c.checkpoint;
}

class Resume : public ::testing::TestWithParam<ResumeCase> {};

// Starts a rig on a stored checkpoint and checks the launch trace first, then the state it leaves:
// the tracks sounding, the playhead stopped on the checkpoint, and restart on stage.
TEST_P(Resume, ShowsTheCheckpointWithItsEntryInFullAndRestartBound) {
  const ResumeCase& c = GetParam();
  StoryRig rig(builtinStory(), c.checkpoint);
  const std::string launch = rig.trace().joined();
  // Drops whatever was traced before frame 1. If frame 1 was never entered, find returns npos and
  // substr throws, which fails the test.
  const std::string trace = launch.substr(launch.find("enter 1\n"));
  // The launch passes through frame 1, which silences, and goes straight to the checkpoint. For
  // 691 the trace has to begin with enter 1, silence, enter 691.
  const std::string start = "enter 1\nsilence\nenter " + std::to_string(c.checkpoint) + "\n";
  EXPECT_TRUE(trace.starts_with(start)) << trace;
  EXPECT_NE(trace.find("save " + std::to_string(c.checkpoint)), std::string::npos);
  // Tests the first character, so "" counts as no cue. The pointer itself must not be null.
  if (*c.cue) {
    // The cue has to follow directly on a silence, so the checkpoint's entry clears the music
    // before starting its own.
    EXPECT_TRUE(containsLines(trace, std::string("silence\n") + c.cue)) << trace;
  }
  // Exactly one navigate: a second copy started by the entry would make the list longer and fail.
  EXPECT_EQ(rig.tracks(),
            *c.cue ? std::vector<std::string>{"navigate"} : std::vector<std::string>{});
  EXPECT_EQ(rig.playhead().current(), c.checkpoint);
  EXPECT_FALSE(rig.playhead().playing());
  const auto stage = rig.stage();
  EXPECT_NE(std::find(stage.begin(), stage.end(), "restart"), stage.end());
}

// Has a row for every checkpoint that starts an episode above. Those with a cue need the complete
// trace line, numbers included, so changing how a checkpoint starts its music means changing its
// row.
INSTANTIATE_TEST_SUITE_P(
    MainStory, Resume,
    ::testing::Values(ResumeCase{96, ""}, ResumeCase{243, ""}, ResumeCase{335, ""},
                      ResumeCase{435, ""}, ResumeCase{577, ""},
                      ResumeCase{691, "cue navigate channelAsh 0 100000"}, ResumeCase{870, ""},
                      ResumeCase{909, ""},
                      ResumeCase{1163, "cue navigate channelafterclass 0 10000"},
                      ResumeCase{1215, ""}, ResumeCase{1460, ""}, ResumeCase{1504, ""},
                      ResumeCase{1614, ""}, ResumeCase{1770, ""},
                      ResumeCase{1929, "cue navigate channel789 10000 0"}, ResumeCase{2081, ""}),
    [](const auto& info) { return "at" + std::to_string(info.param.checkpoint); });

}  // namespace
}  // namespace story
