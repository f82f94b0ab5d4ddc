// The playhead rules on small fixture tables: carried bindings, moves to the current frame,
// double bindings, play segments, the wrap to frame 1 and controls leaving the stage.
#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <ostream>

#include <sstream>
#include <string>
#include <vector>

#include "engine/callback.h"
#include "engine/playhead.h"
#include "engine/sound_cues.h"
#include "engine/text.h"
#include "rule_name.h"
#include "test_support.h"

namespace story {
namespace {

using testing::RecordingSound;
using testing::RecordingTrace;
using testing::sceneSet;

class FakeHost final : public SceneHost {
 public:
  explicit FakeHost(RecordingTrace& trace) : trace_(trace) {}
  void startupEntry() override { trace_.lines.push_back("startup"); }
  void save(Frame frame) override { trace_.lines.push_back("save " + std::to_string(frame)); }
  void openLink(NameId link) override { trace_.lines.push_back("open #" + std::to_string(link)); }

 private:
  RecordingTrace& trace_;
};

struct Rig {
  explicit Rig(const std::string& scenes)
      : table(sceneSet(scenes)),
        cues(table, sound, &trace),
        host(trace),
        playhead(table, cues, host, &trace) {}

  // Runs "tap NAME" and "tick N" lines; an off-stage tap is traced as "untapped NAME".
  void run(const std::vector<std::string>& script) {
    for (const std::string& step : script) {
      std::istringstream words(step);
      std::string verb, arg;
      words >> verb >> arg;
      if (verb == "tap") {
        const auto control = table.controls().find(arg);
        if (!control || playhead.tap(*control) == TapResult::NotOnStage)
          trace.lines.push_back("untapped " + arg);
      } else {
        for (int i = 0, n = arg.empty() ? 1 : std::stoi(arg); i < n; ++i) playhead.tick();
      }
    }
  }
  std::string state() const {
    return std::to_string(playhead.current()) + (playhead.playing() ? " playing" : " held");
  }
  ControlId control(const char* name) const { return *table.controls().find(name); }

  SceneTable table;
  RecordingTrace trace;
  RecordingSound sound;
  SoundCues cues;
  FakeHost host;
  Playhead playhead;
};

struct RuleCase {
  const char* rule;
  const char* scenes;
  std::vector<std::string> script;
  const char* trace;  // everything from the first "enter 1"
  const char* state;
};

std::ostream& operator<<(std::ostream& out, const RuleCase& c) {
  return out << c.rule;
}

class PlayheadRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PlayheadRules, TraceAndFinalState) {
  const RuleCase& c = GetParam();
  Rig rig(c.scenes);
  rig.playhead.start();
  rig.run(c.script);
  EXPECT_EQ(rig.trace.joined(), c.trace) << c.rule;
  EXPECT_EQ(rig.state(), c.state) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(
    Engine, PlayheadRules,
    ::testing::Values(
        RuleCase{"a carried advance steps plain frames and a scripted frame that binds nothing",
                 "timeline 9\n"
                 "1 | hold | button: advance\n"
                 "2-3 | plain | button (carried): advance\n"
                 "4 | cue sting -> s | button (carried): advance\n"
                 "5 | - | button: show 1\n",
                 {"tap button", "tap button", "tap button", "tap button", "tap button"},
                 "enter 1\nenter 2\nenter 3\nenter 4\ncue sting s 0 0\nenter 5\nenter 1",
                 "1 held"},
        RuleCase{"show to the current frame runs nothing and holds",
                 "timeline 3\n1 | cue s -> a; hold | button: show 1\n",
                 {"tap button"},
                 "enter 1\ncue s a 0 0",
                 "1 held"},
        RuleCase{"play to the current frame plays on from the next frame without re-entering",
                 "timeline 6\n"
                 "1 | - | -\n"
                 "2 | cue s -> a; hold | button: play 2\n"
                 "3-4 | played through | -\n"
                 "5 | hold | -\n",
                 {"tick", "tap button", "tick 3"},
                 "enter 1\nenter 2\ncue s a 0 0\nenter 3\nenter 4\nenter 5",
                 "5 held"},
        RuleCase{"a control bound twice to the same show enters the target once",
                 "timeline 4\n1 | hold | button: show 3; button: show 3\n3 | cue s -> a | -\n",
                 {"tap button"},
                 "enter 1\nenter 3\ncue s a 0 0",
                 "3 held"},
        RuleCase{"a tap runs the bindings it arrived with, not those its first move registers",
                 "timeline 5\n"
                 "1 | hold | button: show 2; button: show 3\n"
                 "2 | - | button: show 4\n"
                 "3 | - | -\n"
                 "4 | - | -\n",
                 {"tap button"},
                 "enter 1\nenter 2\nenter 3",
                 "3 held"},
        RuleCase{"a play segment runs through scripted frames without hold and ends at one "
                 "that holds, however its hold is listed",
                 "timeline 9\n"
                 "1 | hold | button: play 2\n"
                 "2 | save | button: show 8\n"
                 "3-6 | played through | -\n"
                 "7 | hold; hold | -\n"
                 "8 | - | -\n",
                 {"tap button", "tick 7"},
                 "enter 1\nenter 2\nsave 2\nenter 3\nenter 4\nenter 5\n"
                 "enter 6\nenter 7",
                 "7 held"},
        RuleCase{"a tap during a play segment ends it",
                 "timeline 9\n"
                 "1 | hold | button: play 2\n"
                 "2-6 | played through | button (carried): play 2\n"
                 "7 | hold | -\n",
                 {"tick", "tap button", "tick 2", "tap button", "tick"},
                 "enter 1\nenter 2\nenter 3\nenter 4\nenter 2\nenter 3",
                 "3 playing"},
        RuleCase{
            "after the last frame a playing playhead continues at frame 1",
            "timeline 4\n1 | silence | -\n2 | hold | button: play 3\n3-4 | played through | -\n",
            {"tick", "tap button", "tick 3"},
            "enter 1\nsilence\nenter 2\nenter 3\nenter 4\nenter 1\nsilence\nenter 2",
            "2 held"},
        RuleCase{"a control off stage loses its bindings and cannot be tapped",
                 "timeline 4\n1 | hold | a: show 2; b: show 1\n2 | - | b: show 1\n",
                 {"tap a", "tap a", "tap b", "tap a"},
                 "enter 1\nenter 2\nuntapped a\nenter 1\nenter 2",
                 "2 held"},
        RuleCase{
            "advance from a plain frame holds and the next tap is the carried binding",
            "timeline 9\n1 | hold | button: advance\n2-4 | plain | button (carried): advance\n",
            {"tap button", "tap button"},
            "enter 1\nenter 2\nenter 3",
            "3 held"}),
    [](const auto& info) { return testing::ruleName(info.param.rule); });

TEST(PlayheadTest, ReenteringAFrameReplacesItsBindingsInsteadOfAddingToThem) {
  Rig rig("timeline 4\n1 | hold | place: show 2; on: show 3\n2 | - | back: show 1\n3 | - | -\n");
  rig.playhead.start();
  for (int visit = 0; visit < 3; ++visit) {
    rig.run({"tap place", "tap back"});
    ASSERT_EQ(rig.playhead.current(), 1);
    EXPECT_EQ(rig.playhead.liveBindings(rig.control("place")).size(), 1U) << "visit " << visit;
    EXPECT_EQ(rig.playhead.liveBindings(rig.control("on")).size(), 1U) << "visit " << visit;
  }
  EXPECT_TRUE(rig.playhead.liveBindings(rig.control("back")).empty())
      << "back is off stage on frame 1";
}

TEST(SoundCuesTest, EndStopsExactlyTheSlotsSoundAndSilenceKeepsSlots) {
  Rig rig(
      "timeline 6\n"
      "1 | cue a -> first; cue b | button: end first, show 2\n"
      "2 | cue c -> second | button: end first, show 3; other: end second, show 3\n"
      "3 | silence | button: show 1\n");
  rig.playhead.start();     // a -> handle 1 (slot first), b -> 2 (no slot)
  rig.run({"tap button"});  // ends first (1), c -> 3 (slot second)
  EXPECT_EQ(rig.sound.stopped, (std::vector<SoundHandle>{1}));
  rig.run({"tap button"});  // ends first again: the player gets the stale handle 1, not 3
  EXPECT_EQ(rig.sound.stopped, (std::vector<SoundHandle>{1, 1}));
  EXPECT_EQ(rig.sound.stopAlls, 1);
  EXPECT_EQ(rig.cues.slotHandle(*rig.table.slots().find("second")), 3U)
      << "silence leaves the slot holding its stopped sound";
}

TEST(SoundCuesTest, EndOnASlotNoCueHasFilledStopsNothing) {
  Rig rig("timeline 4\n1 | hold | button: end later, show 2\n2 | cue x -> later | -\n");
  rig.playhead.start();
  rig.run({"tap button"});
  EXPECT_TRUE(rig.sound.stopped.empty());
  EXPECT_EQ(rig.trace.joined(), "enter 1\nend later\nenter 2\ncue x later 0 0");
}

TEST(SoundCuesTest, CueOptionsReachThePlayerAndASlotReplacementDoesNotStopTheOldSound) {
  Rig rig(
      "timeline 4\n1 | cue track -> music loops 10000 | button: show 2\n"
      "2 | cue track -> music from 10000 ms | button: show 1\n");
  rig.playhead.start();
  rig.run({"tap button", "tap button"});
  EXPECT_EQ(rig.trace.joined(),
            "enter 1\ncue track music 0 10000\nenter 2\ncue track music 10000 0\nenter 1\n"
            "cue track music 0 10000");
  EXPECT_TRUE(rig.sound.stopped.empty());
}

TEST(TextTest, TrimDropsSpacesTabsAndCarriageReturnsAroundTheTextButNotInsideIt) {
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : std::vector<Case>{{"", ""},
                                         {" \t\r ", ""},
                                         {"tap button", "tap button"},
                                         {"\t tick 5\r", "tick 5"},
                                         {"\rad  two  spaces \r\n", "ad  two  spaces \r\n"}})
    EXPECT_EQ(trim(c.in), c.out) << c.in;
}

// The module's own number writing and reading give what the standard library's would.
TEST(TextTest, DecimalWritesWhatToStringWrites) {
  for (const std::int64_t v :
       {std::int64_t{0}, std::int64_t{-1}, std::int64_t{9}, std::int64_t{10}, std::int64_t{-10},
        std::int64_t{5185}, std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min()})
    EXPECT_EQ(decimal(v), std::to_string(v));
}

TEST(TextTest, WholeIntReadsWhatFromCharsReadsWhole) {
  for (const std::string_view s :
       {"", "-", "0", "-0", "0030", "7", "-7", "2147483647", "2147483648", "-2147483648",
        "-2147483649", "99999999999999999999", "+1", " 1", "1 ", "1a", "--1", "0x10", "１"}) {
    int v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    const bool whole = ec == std::errc{} && end == s.data() + s.size();
    EXPECT_EQ(wholeInt(s), whole ? std::optional(v) : std::nullopt) << s;
  }
}

// A callback keeps its own copy of what the lambda captured: it and its copies still answer
// after the lambda they were made from has gone, each with the values captured then.
TEST(CallbackTest, HoldsItsCapturesByValueAndCopiesCallTheSameCallable) {
  Callback<int(int)> empty;
  EXPECT_FALSE(empty);
  std::vector<Callback<int(int)>> kept;
  for (int base : {10, 20}) {
    const std::int64_t scale = base / 10;
    auto lambda = [base, scale](int x) { return base + static_cast<int>(scale) * x; };
    kept.emplace_back(lambda);
  }
  const Callback<int(int)> copy = kept[1];
  kept.push_back(+[](int x) { return -x; });  // a plain function
  ASSERT_TRUE(copy);
  EXPECT_EQ(kept[0](3), 13);
  EXPECT_EQ(kept[1](3), 26);
  EXPECT_EQ(copy(3), 26);
  EXPECT_EQ(kept[2](3), -3);
  std::string seen;
  const Callback<void(const std::string&)> append = [&seen](const std::string& s) { seen += s; };
  append("a");
  append("b");
  EXPECT_EQ(seen, "ab") << "a reference captured reaches the caller's object";
}

}  // namespace
}  // namespace story
