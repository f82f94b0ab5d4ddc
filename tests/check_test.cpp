// The check's exploration: each small scene set plants one finding, which the check reports at
// the row that causes it and alone; the shipped story has no errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tools/check.h"
#include "tools/explore.h"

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

}  // namespace
}  // namespace story
