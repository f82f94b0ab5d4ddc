// Episode 17 as shipped: the route selection's hub network, the three routes, the six endings
// and the closing credits with their wrap back to checkpoint 2294.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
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

// Walks the shipped story from checkpoint 2294 to check where each path leads, what it plays and
// what it leaves behind. One test explores the paths up to the endings, using this predicate to
// tell where to stop: frames 3381 to 4464, with 4465 already the first frame of the credits. The
// others put a StoryRig on a held frame, tap controls and compare its trace, stage, tracks and
// stored checkpoint. As traces are compared literally, a test clears the trace whenever earlier
// steps must not count. The last test counts the contents of the whole scene table.
bool inEndings(StoryRig& rig) {
  const Frame f = rig.playhead().current();
  return f >= 3381 && f < 4465;
}

// Every way through the route selection and the routes ends in one of the six endings, with
// the music of its path playing and nothing left over from an earlier scene.
TEST(RoutesTest, EveryPathFromCheckpoint2294ReachesAnEndingWithItsOwnMusic) {
  const auto walk = explore(builtinStory(), 2294, inEndings);
  // The first held frame of each ending with the exact list of tracks expected there; an empty
  // list means that no track may be playing.
  const std::map<Frame, std::vector<std::string>> endings = {
      {3466, {"TrackLove"}},  // Ashley, love path
      {3631, {"TrackSad"}},   // Ashley, sad path
      {3778, {}},             // Eliza, favoured path
      {4024, {}},             // Eliza, other path
      {4272, {"TrackLove"}},  // Leon, love path
      {4398, {"TrackSad"}},   // Leon, sad path
  };
  std::map<Frame, int> reached;
  for (const auto& arrival : walk.arrivals) {
    ++reached[arrival.frame];
    auto it = endings.find(arrival.frame);
    // Skips the comparison below, which would otherwise dereference end(). The failure is not
    // fatal, so one run reports all the unexpected arrivals.
    if (it == endings.end()) {
      ADD_FAILURE() << "arrived on " << arrival.frame << " after " << describePath(arrival.path);
      continue;
    }
    EXPECT_EQ(arrival.tracks, it->second)
        << "music on ending " << arrival.frame << " after " << describePath(arrival.path);
  }
  // operator[] gives 0 for an ending that was never reached, so a missing one fails here although
  // it appears in no arrival.
  for (const auto& [frame, tracks] : endings) EXPECT_GT(reached[frame], 0) << "ending " << frame;
  for (const auto& path : walk.stranded) ADD_FAILURE() << "stranded after " << describePath(path);
  // tracksOn gathers the different track lists met on a frame, so exactly one entry means that the
  // music is the same whichever way the player came.
  for (const auto& [frame, sets] : walk.tracksOn)
    EXPECT_EQ(sets.size(), 1U) << "the music on frame " << frame << " depends on the way there";
  // Without this list a hub could drop out of the network unnoticed, as long as the endings were
  // still reached by other ways.
  for (Frame hub : {2305, 2322, 2326, 2330, 2344, 2351, 2358, 2362, 3213, 3217, 3221, 3225, 3250,
                    3254, 3258, 3262})
    EXPECT_TRUE(walk.framesHeldOn.contains(hub)) << "hub " << hub << " is never reached";
  std::cout << "[ walked   ] " << walk.states << " states, " << walk.arrivals.size()
            << " ways into the endings\n";
}

struct EndingCase {
  const char* path;
  std::vector<Frame> holds;  // the held frames of the ending, in order
  std::vector<std::string> tracks;
};

// Lets GoogleTest print a case by its path when it fails, instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const EndingCase& c) {
  return out << c.path;
}

class Ending : public ::testing::TestWithParam<EndingCase> {};

// Follows one ending from its first held frame through its further segments, the whole of the
// credits and the return to 2294.
TEST_P(Ending, HoldsOnEachSegmentThenPlaysTheCreditsAndWrapsToTheRouteSelection) {
  const EndingCase& c = GetParam();
  auto rig = rigHeldOn(builtinStory(), 2294, c.holds.front());
  ASSERT_TRUE(rig) << c.path;
  // Starts at 1 because the rig already stands on the first hold. For "Ashley sad" it runs once: a
  // tap on 3631 must enter 3632 and come to rest on 3713. An ending with a single hold, such as
  // "Ashley love", skips the loop.
  for (std::size_t i = 1; i < c.holds.size(); ++i) {
    ASSERT_TRUE(rig->tapAndWait("button"));
    EXPECT_EQ(rig->playhead().current(), c.holds[i]) << c.path;
    EXPECT_TRUE(containsLines(rig->trace().joined(), "enter " + std::to_string(c.holds[i - 1] + 1)))
        << c.path << ": each segment starts right after the held frame";
    EXPECT_EQ(rig->tracks(), c.tracks) << c.path << ": the theme plays on without a restart";
    // An unchanged track list alone would not reveal a theme that was cued again, so the trace
    // must hold no cue at all.
    EXPECT_EQ(rig->trace().joined().find("cue "), std::string::npos) << c.path;
    // The exact comparison after the credits tap allows nothing from the segments before it.
    rig->trace().clear();
  }

  // The last held frame's button plays the credits; Skipping is on stage on every credits frame.
  rig->playhead().tap(*builtinStory().controls().find("button"));
  EXPECT_EQ(rig->trace().joined(), "enter 4465\nsilence\ncue sunriselove channelcredit 0 0");
  EXPECT_EQ(rig->stage(), std::vector<std::string>{"Skipping"});
  // One tick for each frame after 4465, 720 in all. The ASSERT stops at the first bad frame rather
  // than repeating the failure for the rest.
  for (Frame f = 4466; f <= 5185; ++f) {
    rig->playhead().tick();
    ASSERT_EQ(rig->stage(), std::vector<std::string>{"Skipping"}) << "frame " << f;
  }
  rig->trace().clear();
  rig->waitForHold();
  // Running past 5185 enters frame 1 first, and from there the story moves on to the stored
  // checkpoint 2294, which is saved again on entry.
  EXPECT_EQ(rig->trace().joined(), "enter 1\nsilence\nenter 2294\nsave 2294");
  EXPECT_FALSE(rig->playhead().playing());
  EXPECT_TRUE(rig->sounds().empty()) << "the route selection is silent";
  EXPECT_EQ(rig->storedCheckpoint(), 2294);
}

// Test names may not contain the spaces found in the paths, so the cases are named by index, path0
// to path5.
INSTANTIATE_TEST_SUITE_P(Routes, Ending,
                         ::testing::Values(EndingCase{"Ashley love", {3466}, {"TrackLove"}},
                                           EndingCase{"Ashley sad", {3631, 3713}, {"TrackSad"}},
                                           EndingCase{
                                               "Eliza favoured", {3778, 3838, 3898, 3959}, {}},
                                           EndingCase{"Eliza other", {4024, 4085, 4146, 4207}, {}},
                                           EndingCase{"Leon love", {4272, 4333}, {"TrackLove"}},
                                           EndingCase{"Leon sad", {4398, 4459}, {"TrackSad"}}),
                         [](const auto& info) { return "path" + std::to_string(info.index); });

TEST(RoutesTest, SkippingDuringTheCreditsReturnsToTheTitleSequence) {
  auto rig = rigHeldOn(builtinStory(), 2294, 3466);
  ASSERT_TRUE(rig);
  rig->playhead().tap(*builtinStory().controls().find("button"));
  // Goes some way into the credits first, so that sunriselove is playing and the later check for
  // silence means something.
  for (int i = 0; i < 100; ++i) rig->playhead().tick();
  rig->trace().clear();
  ASSERT_TRUE(rig->tapAndWait("Skipping"));
  // Only the start is compared, because the title sequence goes on entering frames until it holds
  // on 81.
  EXPECT_TRUE(rig->trace().joined().starts_with("enter 2\nsilence\nenter 3\n"));
  EXPECT_EQ(rig->playhead().current(), 81);
  EXPECT_TRUE(rig->sounds().empty()) << "frame 2 stops sunriselove";
  // Leaving through the title sequence must not cost the player the saved place.
  EXPECT_EQ(rig->storedCheckpoint(), 2294);
}

class RouteStep : public ::testing::TestWithParam<StepCase> {};

TEST_P(RouteStep, TracesWhatThePlayerWouldSeeAndHear) {
  testing::expectStep(GetParam());
}

// Each case gives the checkpoint to start from, the held frame to reach, the taps to make there
// and the exact trace they must leave. In the buttonunknown case eleven taps give eleven entries:
// 2307 to 2316, then back to hub 2305. In the 3156 case a single tap plays through 3157 to 3174,
// and 3156 itself must not appear. The two 35L cases differ in their sounds: option 1 brings a
// silence and TrackSad at 3233, option 3 no silence at all. The sentences become test names
// through ruleName, so no two may reduce to the same name.
INSTANTIATE_TEST_SUITE_P(
    Routes, RouteStep,
    ::testing::Values(
        StepCase{"no at the Eliza confirmation goes back to hub 2330",
                 2294,
                 2335,
                 {"zeronope"},
                 "enter 2330"},
        StepCase{"no at the Ashley confirmation goes back to hub 2351",
                 2294,
                 2356,
                 {"zeronope"},
                 "enter 2351"},
        StepCase{"no at the Leon confirmation goes back to hub 2362",
                 2294,
                 2367,
                 {"zerono"},
                 "enter 2362"},
        StepCase{"yes at the Eliza confirmation shows 2807", 2294, 2335, {"zeroyes"}, "enter 2807"},
        StepCase{"buttonunknown's sub-scene is stepped by the advance carried from 2307",
                 2294,
                 2305,
                 {"buttonunknown", "button", "button", "button", "button", "button", "button",
                  "button", "button", "button", "button"},
                 "enter 2307\nenter 2308\nenter 2309\nenter 2310\nenter 2311\nenter 2312\n"
                 "enter 2313\nenter 2314\nenter 2315\nenter 2316\nenter 2305"},
        StepCase{"3156 plays from itself without entering it again",
                 2294,
                 3156,
                 {"button"},
                 "enter 3157\nenter 3158\nenter 3159\nenter 3160\nenter 3161\nenter 3162\n"
                 "enter 3163\nenter 3164\nenter 3165\nenter 3166\nenter 3167\nenter 3168\n"
                 "enter 3169\nenter 3170\nenter 3171\nenter 3172\nenter 3173\nenter 3174"},
        StepCase{"3211 re-entered from hub 3213 restarts TrackLove",
                 2294,
                 3213,
                 {"navigation1"},
                 "enter 3211\nsilence\ncue TrackLove channelaftervape 0 10000"},
        StepCase{"35L option 1 cuts TrackSmoke at 3233",
                 2294,
                 3184,
                 {"thirtyfiveL1", "button", "button35l1"},
                 "enter 3188\nenter 3189\ncue salah channel35l1 0 0\nenter 3233\nsilence\n"
                 "cue TrackSad channelleoncry 0 10000"},
        StepCase{"35L option 3 lets TrackSmoke play on to 3211",
                 2294,
                 3184,
                 {"thirtyfiveL3", "button", "button", "button35l3"},
                 "enter 3196\nenter 3197\nenter 3198\ncue betul channel35l3 0 0\nenter 3200"}),
    [](const auto& info) { return testing::ruleName(info.param.what); });

TEST(RoutesTest, TrackSmokePlaysFromTheLeonOpeningUntilThePathsSilence) {
  auto rig = rigHeldOn(builtinStory(), 2294, 3088);
  ASSERT_TRUE(rig);
  EXPECT_EQ(rig->tracks(), std::vector<std::string>{"TrackSmoke"});
  // A second rig makes its own way to 3209, just before the change of music, so the two checks do
  // not depend on each other.
  auto love = rigHeldOn(builtinStory(), 2294, 3209);
  ASSERT_TRUE(love);
  EXPECT_EQ(love->tracks(), std::vector<std::string>{"TrackSmoke"}) << "still playing at 3209";
  ASSERT_TRUE(love->tapAndWait("button"));
  EXPECT_EQ(love->tracks(), std::vector<std::string>{"TrackLove"}) << "3211 silences and cues";
}

// Pins the totals of the scene table, so that a record, binding or cue lost or added by accident
// shows up even where no path test looks. An intended change to the story has to update these
// figures.
TEST(RoutesTest, TheWholeTableHasTheStorysFigures) {
  const SceneTable& t = builtinStory();
  std::size_t bindings = 0, framesWithBindings = 0, cues = 0, holds = 0, silences = 0, saves = 0;
  // A set, so cues that share a slot count once.
  std::set<SlotId> slots;
  for (const SceneRecord& r : t.records()) {
    bindings += r.bindings.size();
    framesWithBindings += r.bindings.empty() ? 0 : 1;
    holds += r.holds ? 1 : 0;
    // Flags for each record, so a frame with several actions of one sort still counts as one
    // silencing or saving frame.
    bool silences_ = false, saves_ = false;
    for (const EntryAction& a : r.entry) {
      if (a.kind == EntryKind::Cue) {
        ++cues;
        if (a.cue.slot != kNoSlot) slots.insert(a.cue.slot);
      }
      // Startup counts as a silence too.
      silences_ |= a.kind == EntryKind::Silence || a.kind == EntryKind::Startup;
      saves_ |= a.kind == EntryKind::Save;
    }
    silences += silences_ ? 1 : 0;
    saves += saves_ ? 1 : 0;
  }
  EXPECT_EQ(t.records().size(), 875U);
  EXPECT_EQ(bindings, 1086U);
  // Set against the 875 records, this leaves 40 frames without any binding.
  EXPECT_EQ(framesWithBindings, 835U);
  EXPECT_EQ(cues, 111U);
  // One fewer than the cues, so exactly one cue either has no slot or shares the slot of another.
  EXPECT_EQ(slots.size(), 110U);
  EXPECT_EQ(holds, 34U);
  EXPECT_EQ(silences, 34U);
  EXPECT_EQ(saves, 17U);
  EXPECT_EQ(t.controls().size(), 229U);
}

}  // namespace
}  // namespace story
