// The check's exploration: each small scene set plants one finding, which the check reports at
// the row that causes it and alone; the shipped story has no errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/posix/scene_files.h"
#include "shell/links.h"
#include "test_support.h"
#include "tools/check.h"
#include "tools/explore.h"
#include "tools/name_check.h"

namespace story {
namespace {

// A story with no fault: a menu, a checkpoint, a frame, and a segment that runs off the end of
// the timeline back to the checkpoint. Cases change or add rows; the line numbers count from 1.
std::string story(const std::vector<std::pair<int, std::string>>& changes) {
  std::vector<std::string> rows = {
      "timeline 12",                     // 1
      "1 | startup | -",                 // 2
      "2 | silence; hold | go: show 5",  // 3
      "5 | save | button: show 6",       // 4
      "6 | - | button: play 10",         // 5
      "10-12 | played through | -",      // 6
  };
  for (const auto& [line, row] : changes) {
    if (line <= static_cast<int>(rows.size())) {
      rows[static_cast<std::size_t>(line - 1)] = row;
    } else {
      rows.resize(static_cast<std::size_t>(line - 1));
      rows.push_back(row);
    }
  }
  std::string text;
  for (const std::string& r : rows) text += r + "\n";
  return text;
}

struct PlantedCase {
  const char* rule;
  std::vector<std::pair<int, std::string>> changes;
  FindingKind kind;
  std::uint32_t line;
};

std::ostream& operator<<(std::ostream& out, const PlantedCase& c) {
  return out << c.rule;
}

class PlantedFinding : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedFinding, IsReportedAloneAtTheRowThatCausesIt) {
  const PlantedCase& c = GetParam();
  const SceneTable table = testing::sceneSet(story(c.changes));
  const Exploration found = explore(table);
  ASSERT_EQ(found.findings.size(), 1u) << [&] {
    std::string all;
    for (const Finding& f : found.findings)
      all += std::string(findingName(f.kind)) + " at " + std::to_string(f.where.line) + ": " +
             f.message + "\n";
    return all;
  }();
  const Finding& f = found.findings.front();
  EXPECT_EQ(findingName(f.kind), std::string(findingName(c.kind))) << f.message;
  EXPECT_EQ(table.files()[f.where.file], "fixture.scenes");
  EXPECT_EQ(f.where.line, c.line) << f.message;
}

INSTANTIATE_TEST_SUITE_P(
    Check, PlantedFinding,
    ::testing::Values(
        PlantedCase{"a frame whose only control opens a link holds the player for ever",
                    {{5, "6 | - | button: show 7"}, {6, "7 | - | facebook: open facebookLink"}},
                    FindingKind::SoftLock,
                    6},
        PlantedCase{"two frames that only lead to each other trap the player",
                    {{5, "6 | - | button: show 7"}, {6, "7 | - | button: show 6"}},
                    FindingKind::Trap,
                    6},
        PlantedCase{"a story in which nothing holds plays for ever",
                    {{3, "2 | silence | -"}, {4, "3 | - | -"}, {5, "4 | - | -"}, {6, "# -"}},
                    FindingKind::NeverHolds,
                    2},
        PlantedCase{"a checkpoint no way leads to is unreachable",
                    {{7, "8 | save | button: show 5"}},
                    FindingKind::UnreachableCheckpoint,
                    7},
        PlantedCase{"a cue into a slot whose looping track still plays orphans it",
                    {{4, "5 | save; cue track -> music loops 100 | button: show 6"},
                     {5, "6 | cue other -> music loops 100 | button: play 10"}},
                    FindingKind::OrphanedLoop,
                    5},
        PlantedCase{"a frame held with and without a track has path-dependent music",
                    {{3, "2 | silence; hold | go: show 5; other: show 6"},
                     {4, "5 | save; cue track -> music loops 100 | button: show 6"}},
                    FindingKind::PathDependentMusic,
                    5},
        PlantedCase{"an end before any cue into its slot stops nothing",
                    {{3, "2 | silence; hold | go: show 3"},
                     {4, "3 | - | button: end music, show 5"},
                     {5, "5 | save; cue bell -> music | button: play 10"}},
                    FindingKind::EndOfUncuedSlot,
                    4},
        PlantedCase{"a row no way enters is never entered",
                    {{7, "8 | - | button: show 5"}},
                    FindingKind::UnenteredRow,
                    7}));

TEST(Check, TheFaultlessStoryHasNoFinding) {
  const Exploration found = explore(testing::sceneSet(story({})));
  EXPECT_TRUE(found.findings.empty()) << found.findings.front().message;
  EXPECT_EQ(found.heldFrames, (std::vector<Frame>{2, 5, 6}));
}

TEST(Check, AFindingInASecondFileNamesThatFile) {
  const std::vector<SceneSource> sources{
      {"a.scenes", story({})},
      {"b.scenes", "7 | - | button: show 5\n"},
  };
  LoadResult loaded = loadScenes(sources);
  ASSERT_TRUE(loaded.table);
  CheckResult result = checkStory(*loaded.table, builtinPresentation());
  ASSERT_EQ(result.findings.size(), 1u);
  EXPECT_EQ(result.findings[0].file, "b.scenes");
  EXPECT_EQ(result.findings[0].line, 1u);
  EXPECT_FALSE(result.failed());  // an unentered row is a warning
}

TEST(Check, TheShippedStoryHasNoErrors) {
  const CheckResult result = checkStory(testing::builtinStory(), builtinPresentation());
  for (const Report& r : result.findings)
    EXPECT_FALSE(r.error) << r.file << ":" << r.line << ": " << r.kind << ": " << r.message;
  EXPECT_EQ(result.summary.checkpoints, 17u);
  EXPECT_EQ(result.summary.endings, 6u);
  EXPECT_EQ(result.summary.choicePoints, 39u);
  EXPECT_EQ(result.summary.rows, 875u);
}

TEST(Check, JsonNamesEachFindingAndTheSummary) {
  CheckResult result;
  result.findings.push_back({"story \"a\".scenes", 3, true, "trap", "round 6, 7\n"});
  result.summary.states = 12;
  std::ostringstream out;
  printJson(result, out);
  EXPECT_NE(out.str().find(R"({"file": "story \"a\".scenes", "line": 3, "severity": "error", )"
                           R"("kind": "trap", "message": "round 6, 7\n"})"),
            std::string::npos)
      << out.str();
  EXPECT_NE(out.str().find(R"("states": 12)"), std::string::npos);
  EXPECT_NE(out.str().find(R"("errors": true)"), std::string::npos);
}

// One slip planted in a copy of the shipped scene files: the row it changes, as the check must
// name it.
struct SlipCase {
  const char* rule;
  const char* file;  // below content/
  const char* row;   // the start of the row that is changed
  const char* from;  // within it
  const char* to;
  const char* kind;
  const char* hint;  // what the message says to mend it
};

std::ostream& operator<<(std::ostream& out, const SlipCase& c) {
  return out << c.rule;
}

class PlantedSlip : public ::testing::TestWithParam<SlipCase> {};

TEST_P(PlantedSlip, IsTheOnlyErrorAndNamesTheRowThatMustChange) {
  const SlipCase& c = GetParam();
  std::vector<SceneSource> sources = builtinSceneFiles();
  std::uint32_t line = 0;
  for (SceneSource& source : sources) {
    if (source.name != std::string("content/") + c.file) continue;
    const std::size_t row = source.text.find(std::string("\n") + c.row);
    ASSERT_NE(row, std::string::npos) << c.row;
    const std::size_t at = source.text.find(c.from, row);
    ASSERT_NE(at, std::string::npos) << c.from;
    source.text.replace(at, std::string(c.from).size(), c.to);
    line = static_cast<std::uint32_t>(
        std::count(source.text.begin(), source.text.begin() + row, '\n') + 2);
  }
  ASSERT_NE(line, 0u) << c.file;
  LoadResult loaded = loadScenes(sources);  // any link name loads: the check names a wrong one
  ASSERT_TRUE(loaded.table);
  CheckResult result = checkStory(*loaded.table, builtinPresentation());
  for (Report& r : checkNames(*loaded.table, builtinPresentation(), std::nullopt, linkNames()))
    result.findings.push_back(std::move(r));
  std::vector<Report> errors;
  for (const Report& r : result.findings)
    if (r.error) errors.push_back(r);
  ASSERT_EQ(errors.size(), 1u) << [&] {
    std::string all;
    for (const Report& r : errors)
      all += r.file + ":" + std::to_string(r.line) + ": " + r.message + "\n";
    return all;
  }();
  EXPECT_EQ(errors[0].kind, c.kind) << errors[0].message;
  EXPECT_EQ(errors[0].file, std::string("content/") + c.file);
  EXPECT_EQ(errors[0].line, line) << errors[0].message;
  EXPECT_NE(errors[0].message.find(c.hint), std::string::npos) << errors[0].message;
}

INSTANTIATE_TEST_SUITE_P(
    Check, PlantedSlip,
    ::testing::Values(
        SlipCase{"a control name one letter off a known one", "story/episode01.scenes", "113 |",
                 "button:", "buttn:", "unknown-control", "did you mean `button`?"},
        SlipCase{"a cue of a sound no one has", "story/episode01.scenes", "125 |", "cue betul",
                 "cue betl", "unknown-asset", "did you mean `betul`?"},
        SlipCase{"an open of a link that has no host", "front/title.scenes", "81 |",
                 "open facebookLink", "open facebok", "unknown-link",
                 "did you mean `facebookLink`?"},
        SlipCase{"a branch whose only tap opens a link soft-locks", "story/episode01.scenes",
                 "123 |", "button: advance", "button: open facebookLink", "soft-lock", "stuck"},
        SlipCase{"a tap back into a branch traps the player at the row that goes back",
                 "story/episode01.scenes", "129 |", "show 131", "show 128", "trap",
                 "the tap on frame 129 leads back to frame 128"}));

TEST(Check, NearestNameIsOneOrTwoEditsAway) {
  const std::vector<std::string> known{"button", "navigation1", "betul", "one1"};
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"buttn", "button"},
      {"butotn", "button"},  // a swap is one edit
      {"navigaton1", "navigation1"},
      {"beutl", "betul"},
      {"one4", "one1"},
      {"on44", std::nullopt},  // short names: one edit only
      {"buttonwelcome", std::nullopt},
      {"button", std::nullopt}};
  for (const auto& [name, meant] : cases) EXPECT_EQ(nearestName(name, known), meant) << name;
}

// A hub whose places each start a looping track in a slot of their own: every set of the
// tracks is a state of its own, 2^18 of them.
std::string loopingSlots(int slots) {
  std::string text = "timeline 100\n1 | startup | -\n2 | silence; hold | go: show 5\n5 | save |";
  for (int i = 0; i < slots; ++i)
    text += " place" + std::to_string(i) + ": show " + std::to_string(10 + i) + ";";
  text += " button: play 60\n";
  for (int i = 0; i < slots; ++i)
    text += std::to_string(10 + i) + " | cue TrackRoom -> slot" + std::to_string(i) +
            " loops 100 | button: show 5\n";
  return text + "60-100 | played through | -\n";
}

TEST(Check, AStoryWithTooManyStatesGivesUpWhereTheyPileUp) {
  const SceneTable table = testing::sceneSet(loopingSlots(18));
  const Exploration found = explore(table);
  EXPECT_TRUE(found.gaveUp);
  // What was seen on the way stays (each place cues into its slot again while it loops).
  std::vector<Finding> errors;
  for (const Finding& f : found.findings)
    if (isError(f.kind)) errors.push_back(f);
  ASSERT_EQ(errors.size(), 1u);
  const Finding& f = errors[0];
  EXPECT_EQ(f.kind, FindingKind::GaveUp);
  EXPECT_EQ(f.where.line, 4u);  // the hub's row
  EXPECT_NE(f.message.find("gave up after 100000 states"), std::string::npos) << f.message;
  EXPECT_NE(f.message.find("on frame 5"), std::string::npos) << f.message;
  EXPECT_TRUE(isError(f.kind));
  // Under the bound the same kind of story is proved in full.
  EXPECT_FALSE(explore(testing::sceneSet(loopingSlots(4))).gaveUp);
}

TEST(Check, JsonEscapesBytesThatAreNotUtf8) {
  CheckResult result;
  result.findings.push_back({"caf\xc3\xa9 \xff\xfe.scenes", 1, false, "unentered-row", "x"});
  std::ostringstream out;
  printJson(result, out);
  EXPECT_NE(out.str().find("\"file\": \"caf\xc3\xa9 \\u00ff\\u00fe.scenes\""), std::string::npos)
      << out.str();
}

}  // namespace
}  // namespace story
