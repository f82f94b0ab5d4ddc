// Scene files: every malformed form is refused with its file and line; the canonical dump and
// the stage rule; the built-in story loads cleanly.
#include <gtest/gtest.h>

#include <ostream>

#include "engine/scene_dump.h"
#include "hosts/posix/scene_files.h"
#include "rule_name.h"
#include "test_support.h"

namespace story {
namespace {

using testing::loadErrors;
using testing::sceneSet;

// Scene text held in memory goes through the loader, and the tests check either the first error's
// file, line and message or the table that results. The malformed cases share one parameterised
// test, which loads each text after a small valid file so that clashes across files can be tried
// as well. The remaining tests compare the canonical dump, the controls on stage frame by frame,
// and the built-in story's basic facts.
struct BadCase {
  const char* what;
  std::string text;     // appended to a valid two-line set (timeline, frame 1)
  std::uint32_t line;   // line of the error in "bad.scenes"
  const char* message;  // a part of the message
};

// googletest uses this to print the parameter, so a failing case shows its description instead of
// raw bytes.
std::ostream& operator<<(std::ostream& out, const BadCase& c) {
  return out << c.what;
}

class MalformedSceneFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedSceneFile, IsRefusedNamingFileAndLine) {
  const BadCase& c = GetParam();
  // The cases lean on this valid file: its timeline gives the range 2..20 for play targets, and
  // its frames 1 and 2 are what duplicate rows collide with. Changing it shifts expected messages
  // such as "good.scenes:2".
  const std::vector<SceneSource> sources{
      {"good.scenes", "timeline 20\n1 | hold | button: show 2\n2 | cue s -> slot | -\n"},
      {"bad.scenes", "# a comment line\n" + c.text}};
  const auto errors = loadErrors(sources);
  // Must stop the test here, since the checks below read errors[0].
  ASSERT_FALSE(errors.empty()) << c.what;
  // Only the first error is pinned; a bad line may lead to further ones.
  EXPECT_EQ(errors[0].file, "bad.scenes") << c.what;
  EXPECT_EQ(errors[0].line, c.line) << c.what;
  EXPECT_NE(errors[0].message.find(c.message), std::string::npos)
      << c.what << ": got " << errors[0].format();
}

// Test names are made from the descriptions, so these must stay distinct. The two texts holding a
// NUL byte pass their length (13 and 24) because a string built from a plain literal would end at
// the NUL; editing such a text means recounting it.
INSTANTIATE_TEST_SUITE_P(
    Loader, MalformedSceneFile,
    ::testing::Values(
        BadCase{"unknown entry action", "3 | halt | -\n", 2, "unknown entry action 'halt'"},
        BadCase{"unknown control action", "3 | - | button: jump 4\n", 2, "unknown control action"},
        BadCase{"control without colon", "3 | - | button show 4\n", 2, "NAME: ACTION"},
        BadCase{"bad control name", "3 | - | but-ton: show 2\n", 2, "bad control name"},
        BadCase{"too few cells", "\n3 | hold\n", 3, "three cells"},
        BadCase{"not a frame number", "x | hold | -\n", 2, "frame number"},
        BadCase{"backwards range", "9-4 | plain | -\n", 2, "frame number or a range"},
        BadCase{"frame listed twice", "2 | hold | -\n", 2, "frame 2 is listed twice"},
        BadCase{"range overlapping a scripted frame", "1-3 | played through | -\n", 2,
                "listed twice (also at good.scenes:2)"},
        BadCase{"show target not scripted", "3 | - | button: show 7\n", 2,
                "frame 7 is not a scripted frame"},
        BadCase{"play target 1", "3 | - | button: play 1\n", 2, "must lie in 2..20"},
        BadCase{"play target past the timeline", "3 | - | button: play 21\n", 2, "2..20"},
        BadCase{"end of a slot no cue writes", "3 | - | button: end nowhere, show 2\n", 2,
                "no cue writes that slot"},
        BadCase{"two moves in one binding", "3 | - | button: show 2, advance\n", 2, "one move"},
        BadCase{"end after the move", "3 | - | button: show 2, end slot\n", 2, "before the move"},
        BadCase{"unknown link", "3 | - | facebook: open myspaceLink\n", 2, "not one of the app's"},
        BadCase{"cue option garbage", "3 | cue s -> t loops many | -\n", 2, "bad cue"},
        BadCase{"cue without a slot after the arrow", "3 | cue s -> | -\n", 2, "names no slot"},
        BadCase{"startup on another frame", "3 | startup | -\n", 2, "frame 1 only"},
        BadCase{"frame past the timeline", "25 | hold | -\n", 2, "past the last frame"},
        BadCase{"second timeline", "timeline 30\n", 2, "already given at good.scenes:1"},
        BadCase{"bindings on plain frames", "3-4 | plain | button: advance\n", 2, "bind nothing"},
        BadCase{"carried control not on stage", "5-6 | plain | ghost (carried): advance\n", 2,
                "not on stage on frame 5"},
        BadCase{"binary garbage", std::string("\x01\x02\xff\xfe | \x00 | \x7f\n", 13), 2,
                "frame number"},
        BadCase{"a name with a NUL byte", std::string("3 | - | but\0ton: show 2\n", 24), 2,
                "bad control name"},
        BadCase{"huge number", "3 | - | button: show 99999999999999999999\n", 2,
                "bad frame number"}),
    [](const auto& info) { return testing::ruleName(info.param.what); });

TEST(LoaderTest, AMissingTimelineIsAnError) {
  const auto errors = loadErrors({{"a.scenes", "1 | hold | -\n"}});
  // Exactly one error: the valid row for frame 1 adds no complaint of its own.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_NE(errors[0].message.find("timeline"), std::string::npos);
}

TEST(LoaderTest, DumpIsCanonicalWhateverTheSpellingOfTheFile) {
  // Backticks, the arrow, the en dash, "(none)" and "none" are accepted as the tables write them.
  const SceneTable table = sceneSet(
      "timeline 12  # the last frame\n"
      "1 | startup | -\n"
      "2 | (none) | none\n"
      "3\xE2\x80\x93"
      "4 | (played through) | -\n"
      "5 | hold; save; cue `betul` \xE2\x86\x92 `channelC11` | `button`: end channelC11, show 2; "
      "`button`: advance; x: play 3\n"
      "6 | silence; cue salah; cue navigate -> n from 10000 ms; cue t -> m loops 100000 | "
      "f: open someLink\n"
      "7 | - | f (carried): open someLink\n");
  // The played-through row 3-4 is left out, while frame 2 stays as a scripted frame with nothing
  // to do. Frame 7 dumps "-" because its carried control is no binding of its own. The two
  // bindings of button on frame 5 stay separate and in order.
  EXPECT_EQ(dumpScenes(table),
            "1 | startup | -\n"
            "2 | - | -\n"
            "5 | hold; save; cue betul -> channelC11 | button: end channelC11, show 2; "
            "button: advance; x: play 3\n"
            "6 | silence; cue salah; cue navigate -> n from 10000 ms; cue t -> m loops 100000 | "
            "f: open someLink\n"
            "7 | - | -\n");
}

TEST(LoaderTest, StageFollowsTheRowsOfTheTable) {
  // Covers the ways a row can affect the stage: new bindings replace it, as c replaces a and b on
  // frame 2, and a scripted row without bindings keeps it. A played-through row without controls
  // clears it, so "-" means different things on frames 5 and 9.
  const SceneTable t = sceneSet(
      "timeline 12\n"
      "1 | hold | a: show 2; b: show 2\n"
      "2 | - | c: advance\n"
      "3-4 | plain | c (carried): advance\n"
      "5 | cue s | -\n"  // binds nothing: keeps the stage before it
      "6-8 | played through | skip (carried): play 2\n"
      "9-10 | played through | -\n");
  // Joins the names in stage order, each followed by a space, so the checks also fix the order.
  const auto names = [&](Frame f) {
    std::string s;
    for (ControlId c : t.stage(f)) s += t.controls().name(c) + " ";
    return s;
  };
  EXPECT_EQ(names(1), "a b ");
  EXPECT_EQ(names(2), "c ");
  EXPECT_EQ(names(4), "c ");
  EXPECT_EQ(names(5), "c ");
  // The row's carried control takes the place of c, which frame 5 still had.
  EXPECT_EQ(names(7), "skip ");
  EXPECT_EQ(names(9), "");
  EXPECT_EQ(names(11), "") << "a plain frame outside any row shows nothing";
  EXPECT_EQ(t.checkpointFrames(), std::vector<Frame>{});
}

TEST(LoaderTest, BuiltInStoryLoadsWithoutErrors) {
  LoadOptions options;
  // With this list given, a link outside it is a load error, so a link added to the story must be
  // added here too.
  options.knownLinks = std::vector<std::string>{"facebookLink", "instagramLink", "twitterLink",
                                                "clkerLink", "jewelBeatLink"};
  const LoadResult result = loadScenes(builtinSceneFiles(), options);
  // Reports every error before the assertion below ends the test, so one run lists all that is
  // wrong in the story.
  for (const LoadError& e : result.errors) ADD_FAILURE() << e.format();
  ASSERT_TRUE(result.table);
  // Pins the story's length; adding or removing frames at its end means changing this number.
  EXPECT_EQ(result.table->lastFrame(), 5185);
  EXPECT_EQ(result.table->record(1)->entry[0].kind, EntryKind::Startup);
}

}  // namespace
}  // namespace story
