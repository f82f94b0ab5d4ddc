// `school-story check`: the story explored state by state, and optionally an art pack checked
// against it, as a list of findings (file, line, error or warning) and a summary.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/scene_table.h"
#include "player/presentation.h"
#include "tools/explore.h"

namespace story {

struct Report {
  std::string file;
  std::uint32_t line = 0;  // 0 when the finding is about a whole file
  bool error = false;
  std::string kind;  // "soft-lock", "orphaned-loop", "picture-size" ...
  std::string message;
};

struct CheckSummary {
  std::size_t rows = 0, frames = 0, states = 0, transitions = 0, checkpoints = 0;
  std::size_t choicePoints = 0, hubs = 0, endings = 0;
  double milliseconds = 0;  // the exploration's
};

struct CheckResult {
  std::vector<Report> findings;
  CheckSummary summary;
  std::vector<Frame> heldFrames;
  bool failed() const;
};

// The frames that count as an ending or the closing credits, by the presentation.
bool endingOrCredits(const Presentation& presentation, Frame frame);

CheckResult checkStory(const SceneTable& table, const Presentation& presentation);

// The art pack at `pack` against the story; `heldFrames` are the frames the story shows.
std::vector<Report> checkArtPack(const SceneTable& table, const Presentation& presentation,
                                 const std::vector<Frame>& heldFrames,
                                 const std::filesystem::path& pack);

// In file and line order, errors before warnings on one row.
void sortFindings(std::vector<Report>& findings);

// `explored`: the summary of the exploration follows the findings; a story that did not load
// has only the loader's findings.
void printText(const CheckResult& result, std::ostream& out, bool explored = true);
// Strings as JSON: bytes that are not UTF-8 (a file name's) as \u00XX of their Latin-1 reading,
// so that the whole report stays valid JSON.
void printJson(const CheckResult& result, std::ostream& out);

}  // namespace story
