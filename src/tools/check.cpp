// The story's findings from the exploration, the summary from the storyboard, and the two ways
// of printing them.
#include "tools/check.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <tuple>

#include "player/storyboard.h"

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

namespace {

// The length of the UTF-8 sequence starting at text[at], or 0 when it is not one.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
  if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8Length(text, at);
      if (length == 0) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
        out += escaped;
      } else {
        out.append(text.substr(at, length));
        at += length - 1;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + '"';
}

}  // namespace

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
