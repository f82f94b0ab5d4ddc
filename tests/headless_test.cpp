// The headless protocol on fixture scene sets: command forms, errors, run limits and the wrap
// to frame 1, which runs the start-up entry again but not the advertising start-up.
#include <gtest/gtest.h>

#include <sstream>

#include "hosts/headless/headless.h"
#include "shell/memory_store.h"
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

// A terminal reading the trace must not be sent the escape sequences of a hostile script: the
// name is shown as the error messages show outside text, and valid UTF-8 is kept.
TEST(HeadlessTest, AnUntappedNameIsPrintedWithItsControlBytesEscaped) {
  TempDir dir;
  const auto r = headlessSession(sceneSet(kTiny), dir.path(),
                                 "tap a\x1b]0;owned\x07\x1b[2Jb\ntap caf\xc3\xa9\xff\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(containsLines(r.out,
                            "untapped a\\x1b]0;owned\\x07\\x1b[2Jb\n"
                            "untapped caf\xc3\xa9\\xff"))
      << r.out;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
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
  // help and ? are for a person at a terminal; to a script they are unknown like any other.
  for (const char* line : {"jump", "tick x", "tick -1", "tap", "tap two words", "state now",
                           "ad sunnyDay", "run 3", "key board", "help", "?"}) {
    TempDir dir;
    const auto r =
        headlessSession(sceneSet(kTiny), dir.path(), std::string("state\n\n") + line + "\nstate\n");
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_TRUE(r.err.starts_with("school-story: line 3: ")) << line << ": " << r.err;
    EXPECT_EQ(r.out.find("state", r.out.find("state") + 1), std::string::npos)
        << line << ": nothing after the bad line runs";
  }
}

TEST(HeadlessTest, RunAndALongTickOnASetThatNeverHoldsStopAfterTwoPassesWithAMessage) {
  for (const char* command : {"run", "tick 9223372036854775807", "tick 11"}) {
    TempDir dir;
    const auto r = headlessSession(sceneSet("timeline 5\n1 | - | -\n"), dir.path(),
                                   std::string(command) + "\nstate\n");
    EXPECT_EQ(r.status, 0) << command;
    const std::string verb = std::string(command).substr(0, std::string(command).find(' '));
    EXPECT_EQ(r.err, "school-story: " + verb +
                         " stopped after 10 frame intervals (two passes of the timeline) without "
                         "a frame that holds\n")
        << command;
    EXPECT_TRUE(containsLines(r.out, "state 1 playing"))
        << "10 intervals from frame 1 end on frame 1";
  }
  // Within two passes a tick does all it is asked, without a word.
  TempDir dir;
  const auto r =
      headlessSession(sceneSet("timeline 5\n1 | - | -\n"), dir.path(), "tick 7\nstate\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(containsLines(r.out, "enter 3\nstate 3 playing")) << r.out;
}

TEST(HeadlessTest, RunOnAHeldFrameDoesNothing) {
  TempDir dir;
  const auto r = headlessSession(sceneSet(kTiny), dir.path(), "run\nrun\nstate\n");
  EXPECT_TRUE(containsLines(r.out, "enter 4\nstate 4 held")) << r.out;
}

testing::SessionResult typedSession(const std::string& typed, HeadlessInput input) {
  std::istringstream in(typed);
  std::ostringstream out, err;
  MemoryCheckpointStore store;
  testing::SessionResult result;
  result.status = runHeadless(sceneSet(kTiny), Settings{}, store, in, out, err, input);
  result.out = out.str();
  result.err = err.str();
  return result;
}

const std::string kHelp =
    "Type a command and Enter; Ctrl-D ends. The trace goes to standard output.\n"
    "  tap CONTROL         tap a control on stage (stage lists them)\n"
    "  tick [N]            let N frame intervals pass (one without N)\n"
    "  run                 play on until a frame holds\n"
    "  key                 press the exit key: the story ends\n"
    "  ad EVENT [DATA]     report an advertising event, e.g. ad interstitialCached\n"
    "  state               print the frame and whether it plays or holds\n"
    "  stage               print the controls on stage\n"
    "  help, ?             show this list again\n";

TEST(HeadlessTest, TypedCommandsGetTheHelpFirstAPromptEachLineAndHelpOrQuestionMarkAgain) {
  const auto r = typedSession("state\nhelp\n?\n", HeadlessInput::Typed);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kHelp + "> > " + kHelp + "> " + kHelp + "> \n");
  EXPECT_EQ(r.out,
            "ad initialise\nad banner pub-4810275361904826/7302185964\n"
            "ad cache pub-4810275361904826/1846093725\nenter 1\nsilence\n"
            "state 1 playing\n")
      << "help and prompts stay off the trace";
}

TEST(HeadlessTest, ATypedBadLineIsReportedAndTheSessionGoesOnToEndWithStatusZero) {
  const auto r = typedSession("jump\ntick x\nad sunnyDay\nrun\nstate\n", HeadlessInput::Typed);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(containsLines(r.err,
                            "> school-story: unknown command 'jump' (help lists the commands)\n"
                            "> school-story: tick takes a count of frame intervals (help lists the "
                            "commands)\n> school-story: unknown advertising event 'sunnyDay' (help "
                            "lists the commands)\n> > > "))
      << r.err;
  EXPECT_TRUE(r.out.ends_with("enter 4\nstate 4 held\n")) << r.out;
}

TEST(HeadlessTest, TheTraceIsTheSameWhetherTheCommandsAreTypedOrScripted) {
  const std::string commands =
      "run\nstage\ntap nosuch\nad bannerFailed no  fill\nad interstitialCached\ntap go\ntap "
      "button\n"
      "tick 2\nstate\nkey\n";
  const auto typed = typedSession(commands, HeadlessInput::Typed);
  const auto scripted = typedSession(commands, HeadlessInput::Script);
  EXPECT_EQ(scripted.status, 0);
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.out, scripted.out);
  EXPECT_TRUE(scripted.out.ends_with(
      "enter 4\nstage Aa go zz\nuntapped nosuch\nlog bannerFailed no  fill\nad show\nenter 6\n"
      "save 6\nenter 7\nenter 8\nenter 9\nstate 9 playing\nexit\n"))
      << scripted.out;
  EXPECT_EQ(scripted.err, "") << "a script gets no help and no prompts";
}

TEST(HeadlessTest, ALineLongerThanTheBoundStopsAScriptAndIsSkippedWhenTyped) {
  const std::string longLine = "tap " + std::string(70000, 'x') + "\n";
  TempDir dir;
  const auto scripted = headlessSession(sceneSet(kTiny), dir.path(), longLine + "state\n");
  EXPECT_EQ(scripted.status, 2);
  EXPECT_EQ(scripted.err, "school-story: line 1: the line is longer than 65536 bytes\n");
  EXPECT_EQ(scripted.out.find("state"), std::string::npos);
  // Exactly at the bound it is an ordinary line.
  const auto atBound = headlessSession(sceneSet(kTiny), dir.path(),
                                       "tap " + std::string(65536 - 4, 'x') + "\nstate\n");
  EXPECT_EQ(atBound.status, 0) << atBound.err;
  EXPECT_TRUE(
      containsLines(atBound.out, "untapped " + std::string(65532, 'x') + "\nstate 1 playing"));

  const auto typed = typedSession(longLine + "run\nstate\n", HeadlessInput::Typed);
  EXPECT_EQ(typed.status, 0);
  EXPECT_NE(typed.err.find("> school-story: the line is longer than 65536 bytes; it is ignored "
                           "(help lists the commands)\n> > > "),
            std::string::npos)
      << typed.err.substr(typed.err.size() - 200);
  EXPECT_TRUE(typed.out.ends_with("enter 4\nstate 4 held\n")) << typed.out;
}

TEST(HeadlessTest, ABadWordIsEchoedAsAShortEscapedExcerpt) {
  const std::string word = "\x1b]0;owned\x07" + std::string(50000, 'w');
  for (const std::string& line : {word, "ad " + word}) {
    const auto r = typedSession(line + "\n", HeadlessInput::Typed);
    const std::string said = r.err.substr(kHelp.size());
    EXPECT_LT(said.size(), 200u) << said;
    EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
    EXPECT_EQ(said.find('\x07'), std::string::npos) << said;
    EXPECT_NE(said.find("'\\x1b]0;owned\\x07www"), std::string::npos) << said;
    EXPECT_NE(said.find("(50010 bytes)'"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace story
