// Groups come from the presentation's ranges, the ways between them from the exploration's frame
// steps; a restart or skip, which leads back to the start from everywhere, is a line of the
// legend rather than an edge from every node.
#include "tools/map_overview.h"

#include <algorithm>
#include <set>
#include <vector>

#include "player/storyboard.h"
#include "tools/graph_layout.h"

namespace story {

namespace {

constexpr int kColumns = 6;
constexpr double kWidth = 1920, kHeight = 1080;  // points at 72 dpi: pixels of the PNG
constexpr double kTop = 56, kBottom = 44;        // the title above, the legend below
constexpr double kNodeW = 276, kNodeH = 112;

struct Group {
  std::string name;  // what the node says first: "Episode 6 of 16", "Ashley route" ...
  ScreenKind kind = ScreenKind::Episode;
  int episode = 0;
  Frame first = 0, last = 0;  // of its own frames (a cut-scene's are counted, not spanned)
  std::set<std::string> choicePoints;
  std::size_t hubs = 0, checkpoints = 0, cutScenes = 0;
};

bool front(ScreenKind k) {
  return k == ScreenKind::TitleSequence || k == ScreenKind::MainMenu ||
         k == ScreenKind::CreditsScreen || k == ScreenKind::Prelude;
}

// The group a frame belongs to: cut-scenes to the episode that plays them.
std::string keyOf(const FrameRange& r) {
  if (front(r.kind)) return "front";
  if (r.kind == ScreenKind::ClosingCredits) return "credits";
  if ((r.kind == ScreenKind::Episode || r.kind == ScreenKind::CutScene) && r.episode)
    return "episode " + std::to_string(r.episode);
  return r.title;
}

const char* fillOf(ScreenKind k) {
  switch (k) {
    case ScreenKind::RouteSelection:
      return "#f7b267";
    case ScreenKind::Route:
      return "#bcdcf5";
    case ScreenKind::Ending:
      return "#f4978e";
    case ScreenKind::ClosingCredits:
      return "#b39ddb";
    case ScreenKind::Episode:
    case ScreenKind::CutScene:
      return "#fff2c2";
    default:
      return "#d9d9e3";
  }
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string overviewDot(const SceneTable& table, const Presentation& presentation,
                        const Exploration& found, const std::map<int, std::string>& links) {
  const Storyboard storyboard(table, presentation);
  std::map<std::string, Group> groups;
  std::vector<std::string> byFrame(static_cast<std::size_t>(table.lastFrame()) + 1);
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    const FrameRange& r = presentation.rangeOf(f);
    const std::string key = keyOf(r);
    byFrame[static_cast<std::size_t>(f)] = key;
    Group& g = groups[key];
    if (r.kind != ScreenKind::CutScene) {
      if (g.first == 0) {
        g.kind = front(r.kind) ? ScreenKind::TitleSequence : r.kind;
        g.episode = r.episode;
        g.name = front(r.kind)                          ? "Front screens"
                 : r.kind == ScreenKind::ClosingCredits ? "Closing credits"
                                                        : r.title;
        g.first = f;
      }
      g.last = std::max(g.last, f);
    } else if (f == r.first) {
      ++g.cutScenes;
    }
    if (storyboard.isHub(f)) ++g.hubs;
    if (table.isCheckpointFrame(f)) ++g.checkpoints;
    const std::string what = storyboard.describe(f).what;
    if (what.starts_with("Choice point ")) g.choicePoints.insert(what);
  }
  const auto groupOf = [&](Frame f) -> const std::string& {
    return byFrame[static_cast<std::size_t>(std::clamp<Frame>(f, 1, table.lastFrame()))];
  };

  // The ways between groups, and the restarts and skips as notes.
  std::map<std::pair<std::string, std::string>, std::size_t> ways;
  std::map<std::string, std::set<std::string>> backTo;  // "Restart → Front screens": from where
  for (const FrameStep& s : found.steps) {
    const std::string& a = groupOf(s.from);
    const std::string& b = groupOf(s.to);
    if (a == b) continue;
    if (s.control) {
      const std::string& name = table.controls().name(*s.control);
      const ControlRole role = presentation.controlRole(name);
      if (role == ControlRole::Restart || role == ControlRole::Skip) {
        backTo[presentation.controlLabel(name) + " \xe2\x86\x92 " + groups[b].name].insert(a);
        continue;
      }
    }
    ++ways[{a, b}];
  }

  std::vector<std::string> order;
  for (const auto& [key, g] : groups)
    if (g.first) order.push_back(key);
  std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    return groups[a].first < groups[b].first;
  });
  std::map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < order.size(); ++i) index[order[i]] = i;

  const std::size_t rows = (order.size() + kColumns - 1) / kColumns;
  const double cellW = kWidth / kColumns;
  const double cellH =
      (kHeight - kTop - kBottom) / static_cast<double>(std::max<std::size_t>(rows, 1));
  std::string out =
      "digraph overview {\n"
      "  graph [dpi=72, inputscale=72, splines=true, outputorder=edgesfirst, bgcolor=white, pad=0,"
      " fontname=\"DejaVu Sans\"];\n"
      "  node [shape=box, style=\"rounded,filled\", fixedsize=true, width=" +
      std::to_string(kNodeW / 72) + ", height=" + std::to_string(kNodeH / 72) +
      ", fontname=\"DejaVu Sans\", fontsize=16, color=\"#555555\", penwidth=1.5];\n"
      "  edge [color=\"#555555\", arrowsize=0.9, penwidth=1.5];\n";
  const auto at = [](double x, double y) {
    return dotString(std::to_string(static_cast<int>(x)) + "," +
                     std::to_string(static_cast<int>(y)) + "!");
  };
  // The canvas's corners and the words above and below, pinned like the nodes.
  out += "  corner0 [pos=" + at(0, 0) + ", shape=point, width=0.01, style=invis];\n";
  out += "  corner1 [pos=" + at(kWidth - 1, kHeight - 1) +
         ", shape=point, width=0.01, style=invis];\n";
  out +=
      "  title [pos=" + at(kWidth / 2, kHeight - kTop / 2) +
      ", shape=plaintext, style=\"\", fixedsize=false, width=1, height=0.4, fontsize=24, label=" +
      dotString("School story at a glance: " + std::to_string(order.size()) + " parts, " +
                std::to_string(table.checkpointFrames().size()) + " checkpoints") +
      "];\n";
  std::string legend;
  for (const auto& [what, from] : backTo)
    legend += (legend.empty() ? "" : "      ") + what + " (from " +
              plural(from.size(), "part", "parts") + ")";
  legend += std::string(legend.empty() ? "" : "      ") +
            "Yellow: episodes (with the cut-scenes they play)   Orange: route selection   Blue: "
            "routes   Red: endings";
  out +=
      "  legend [pos=" + at(kWidth / 2, kBottom / 2) +
      ", shape=plaintext, style=\"\", fixedsize=false, width=1, height=0.4, fontsize=15, label=" +
      dotString(legend) + "];\n";

  for (std::size_t i = 0; i < order.size(); ++i) {
    const Group& g = groups[order[i]];
    const double x = cellW * (static_cast<double>(i % kColumns) + 0.5);
    const double y = kHeight - kTop - cellH * (static_cast<double>(i / kColumns) + 0.5);
    std::string label = g.name;
    // An ending's title is long: its path on a line of its own.
    if (const auto comma = label.find(", "); comma != std::string::npos)
      label = label.substr(0, comma + 1) + "\n" + label.substr(comma + 2);
    label += "\nframes " + std::to_string(g.first) + "\xe2\x80\x93" + std::to_string(g.last);
    std::vector<std::string> inside;
    if (!g.choicePoints.empty())
      inside.push_back(plural(g.choicePoints.size(), "choice point", "choice points"));
    if (g.hubs) inside.push_back(plural(g.hubs, "hub", "hubs"));
    if (g.checkpoints) inside.push_back(plural(g.checkpoints, "checkpoint", "checkpoints"));
    if (g.cutScenes) inside.push_back(plural(g.cutScenes, "cut-scene", "cut-scenes"));
    std::string line;
    for (const std::string& part : inside) {
      if (!line.empty() && line.size() + part.size() > 30) {
        label += "\n" + line;
        line.clear();
      }
      line += (line.empty() ? "" : ", ") + part;
    }
    if (!line.empty()) label += "\n" + line;
    out += "  g" + std::to_string(i) + " [pos=" + at(x, y) + ", label=" + dotString(label) +
           ", fillcolor=\"" + fillOf(g.kind) + "\"";
    const int page = g.kind == ScreenKind::Episode || g.kind == ScreenKind::CutScene ||
                             g.kind == ScreenKind::RouteSelection || g.kind == ScreenKind::Route ||
                             g.kind == ScreenKind::Ending
                         ? g.episode
                         : 0;
    if (auto link = links.find(page); page && link != links.end())
      out += ", URL=" + dotString(link->second) + ", tooltip=" + dotString("open " + link->second);
    out += "];\n";
  }
  for (const auto& [ends, count] : ways) {
    if (!index.contains(ends.first) || !index.contains(ends.second)) continue;
    out += "  g" + std::to_string(index[ends.first]) + " -> g" +
           std::to_string(index[ends.second]) + ";\n";
  }
  return out + "}\n";
}

}  // namespace story
