// The story's findings from the exploration, the summary from the storyboard, and the two ways
// of printing them.
#include "tools/check.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <tuple>

#include "player/storyboard.h"
#include "shell/json_text.h"

namespace story {

bool CheckResult::failed() const {
  for (const Report& r : findings)
    if (r.error) return true;
  return false;
}

bool endingOrCredits(const Presentation& presentation, Frame frame) {
  const ScreenKind kind = presentation.rangeOf(frame).kind;
  return kind == ScreenKind::Ending || kind == ScreenKind::ClosingCredits;
}

CheckResult checkStory(const SceneTable& table, const Presentation& presentation) {
  CheckResult result;
  ExploreOptions options;
  options.goal = [&](Frame f) { return endingOrCredits(presentation, f); };
  const auto start = std::chrono::steady_clock::now();
  const Exploration found = explore(table, options);
  result.summary.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  for (const Finding& f : found.findings)
    result.findings.push_back({table.files()[f.where.file], f.where.line, isError(f.kind),
                               findingName(f.kind), f.message});
  result.heldFrames = found.heldFrames;

  CheckSummary& s = result.summary;
  s.rows = table.records().size();
  s.frames = static_cast<std::size_t>(table.lastFrame());
  s.states = found.states;
  s.transitions = found.transitions;
  s.checkpoints = table.checkpointFrames().size();
  const Storyboard storyboard(table, presentation);
  std::set<std::string> choicePoints, endings;
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    if (storyboard.isHub(f)) ++s.hubs;
    const FrameView view = storyboard.describe(f);
    if (view.what.starts_with("Choice point ")) choicePoints.insert(view.what);
  }
  for (const FrameRange& r : presentation.ranges())
    if (r.kind == ScreenKind::Ending && r.first <= table.lastFrame()) endings.insert(r.title);
  s.choicePoints = choicePoints.size();
  s.endings = endings.size();
  return result;
}

void sortFindings(std::vector<Report>& findings) {
  std::stable_sort(findings.begin(), findings.end(), [](const Report& a, const Report& b) {
    return std::tuple{a.file, a.line, !a.error} < std::tuple{b.file, b.line, !b.error};
  });
}

void printText(const CheckResult& result, std::ostream& out, bool explored) {
  std::size_t errors = 0, warnings = 0;
  for (const Report& r : result.findings) {
    (r.error ? errors : warnings)++;
    out << r.file;
    if (r.line) out << ':' << r.line;
    out << ": " << (r.error ? "error" : "warning") << ": " << r.kind << ": " << r.message << '\n';
  }
  const CheckSummary& s = result.summary;
  char time[32];
  std::snprintf(time, sizeof time, "%.1f ms", s.milliseconds);
  const auto count = [](std::size_t n, const char* what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
  };
  if (!explored) {
    out << "check: the scene files have " << count(errors, "error")
        << ": mend them and check again (nothing was explored)\n";
    return;
  }
  out << count(errors, "error") << ", " << count(warnings, "warning") << "\n"
      << s.rows << " rows over " << s.frames << " frames; " << s.states << " reachable states ("
      << s.transitions << " steps between them) explored in " << time << "\n"
      << s.checkpoints << " checkpoints, " << s.choicePoints << " choice points, " << s.hubs
      << " hubs, " << s.endings << " endings\n"
      << (errors ? "check: the story fails: mend the errors above\n" : "check: the story passes\n");
}

void printJson(const CheckResult& result, std::ostream& out) {
  out << "{\n  \"findings\": [";
  const char* separator = "\n";
  for (const Report& r : result.findings) {
    out << separator << "    {\"file\": " << jsonString(r.file) << ", \"line\": " << r.line
        << ", \"severity\": \"" << (r.error ? "error" : "warning")
        << "\", \"kind\": " << jsonString(r.kind) << ", \"message\": " << jsonString(r.message)
        << "}";
    separator = ",\n";
  }
  const CheckSummary& s = result.summary;
  char time[32];
  std::snprintf(time, sizeof time, "%.3f", s.milliseconds);
  out << (result.findings.empty() ? "" : "\n  ") << "],\n  \"summary\": {\"rows\": " << s.rows
      << ", \"frames\": " << s.frames << ", \"states\": " << s.states
      << ", \"transitions\": " << s.transitions << ", \"checkpoints\": " << s.checkpoints
      << ", \"choicePoints\": " << s.choicePoints << ", \"hubs\": " << s.hubs
      << ", \"endings\": " << s.endings << ", \"milliseconds\": " << time
      << ", \"errors\": " << (result.failed() ? "true" : "false") << "}\n}\n";
}

}  // namespace story
