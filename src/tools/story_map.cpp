// The map's graph comes from the exploration's frame steps (so it shows only what a player can
// reach), its words from the storyboard; Graphviz's dot lays it out and draws the SVG.
#include "tools/story_map.h"

#include <gvc.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <map>
#include <numeric>
#include <set>

#include "player/storyboard.h"
#include "tools/explore.h"
#include "tools/graph_layout.h"
#include "tools/map_overview.h"
#include "tools/output_file.h"

namespace story {

namespace {

enum class Look {
  Front,
  Dialogue,
  SubScene,
  Checkpoint,
  Choice,
  Hub,
  Confirmation,
  CutScene,
  Ending,
  Credits
};

struct Style {
  const char* shape;
  const char* fill;
  const char* id;  // the SVG id's prefix
};

Style styleOf(Look look) {
  switch (look) {
    case Look::Front:
      return {"tab", "#d9d9e3", "front"};
    case Look::Dialogue:
      return {"box", "#ffffff", "frame"};
    case Look::SubScene:
      return {"box", "#e3f4dc", "subscene"};
    case Look::Checkpoint:
      return {"house", "#ffd966", "checkpoint"};
    case Look::Choice:
      return {"diamond", "#bcdcf5", "choice"};
    case Look::Hub:
      return {"hexagon", "#8fd19e", "hub"};
    case Look::Confirmation:
      return {"octagon", "#f7b267", "confirmation"};
    case Look::CutScene:
      return {"box3d", "#d7c8ec", "cutscene"};
    case Look::Ending:
      return {"doubleoctagon", "#f4978e", "ending"};
    case Look::Credits:
      return {"cds", "#b39ddb", "credits"};
  }
  return {"box", "#ffffff", "frame"};
}

struct MapNode {
  std::vector<Frame> frames;  // a folded run has several, in order
  Look look = Look::Dialogue;
  FrameView view;
  std::string cluster;           // "" for none
  std::set<std::string> asides;  // "Restart → Main menu"
};

struct MapEdge {
  std::set<std::string> labels;
  bool wait = false;
};

class MapBuilder {
 public:
  MapBuilder(const SceneTable& table, const Presentation& presentation, const MapOptions& options)
      : table_(table), storyboard_(table, presentation), options_(options) {}

  std::string dot() { return dot(explore(table_)); }

  std::string dot(const Exploration& found) {
    collectNodes(found);
    collectEdges(found);
    fold();
    placeCutScenes();
    return write();
  }

 private:
  Look lookOf(Frame f, const FrameView& v) const {
    if (v.kind == ScreenKind::ClosingCredits) return Look::Credits;
    if (v.kind == ScreenKind::Ending) return Look::Ending;
    if (v.checkpoint) return Look::Checkpoint;
    if (storyboard_.isHub(f)) return Look::Hub;
    if (v.what.starts_with("Choice point")) return Look::Choice;
    if (v.kind == ScreenKind::CutScene) return Look::CutScene;
    if (v.kind == ScreenKind::TitleSequence || v.kind == ScreenKind::MainMenu ||
        v.kind == ScreenKind::CreditsScreen || v.kind == ScreenKind::Prelude)
      return Look::Front;
    const bool confirmation = std::any_of(v.controls.begin(), v.controls.end(),
                                          [](auto& c) { return c.role == ControlRole::Yes; });
    if (confirmation) return Look::Confirmation;
    if (v.what == "Sub-scene") return Look::SubScene;
    return Look::Dialogue;
  }

  static std::string clusterOf(const FrameView& v) {
    switch (v.kind) {
      case ScreenKind::TitleSequence:
      case ScreenKind::MainMenu:
      case ScreenKind::CreditsScreen:
      case ScreenKind::Prelude:
        return "Front screens";
      case ScreenKind::ClosingCredits:
        return "";
      case ScreenKind::Ending: {
        // "Ending: Ashley route, love path" stands in the Ashley route.
        const std::size_t colon = v.where.find(": "), comma = v.where.find(',');
        if (colon == std::string::npos) return v.where;
        return v.where.substr(colon + 2, comma == std::string::npos ? comma : comma - colon - 2);
      }
      case ScreenKind::CutScene:
        return "Cut-scene: " + v.where;  // put beside the episode that plays it, below
      default:
        return v.where;
    }
  }

  std::size_t nodeFor(Frame f) {
    if (auto it = byFrame_.find(f); it != byFrame_.end()) return it->second;
    MapNode node;
    node.frames = {f};
    node.view = storyboard_.describe(f);
    node.look = lookOf(f, node.view);
    node.cluster = clusterOf(node.view);
    nodes_.push_back(std::move(node));
    byFrame_[f] = nodes_.size() - 1;
    return nodes_.size() - 1;
  }

  void collectNodes(const Exploration& found) {
    for (Frame f : found.heldFrames) nodeFor(f);
    // A segment a tap starts is drawn where it starts; the frames it plays through are its own.
    std::deque<Frame> playing;
    for (const FrameStep& s : found.steps)
      if (s.control && s.toPlaying && !segment_.contains(s.to)) {
        segment_[s.to] = s.to;
        nodeFor(s.to);
        playing.push_back(s.to);
      }
    std::multimap<Frame, Frame> waits;
    for (const FrameStep& s : found.steps)
      if (!s.control && s.fromPlaying && s.toPlaying) waits.emplace(s.from, s.to);
    while (!playing.empty()) {
      const Frame p = playing.front();
      playing.pop_front();
      for (auto [it, end] = waits.equal_range(p); it != end; ++it)
        if (!segment_.contains(it->second)) {
          segment_[it->second] = segment_[p];
          playing.push_back(it->second);
        }
    }
  }

  std::optional<std::size_t> endOf(Frame f, bool playing) {
    if (!playing) return byFrame_.at(f);
    auto it = segment_.find(f);
    if (it == segment_.end()) return std::nullopt;
    return byFrame_.at(it->second);
  }

  void collectEdges(const Exploration& found) {
    for (const FrameStep& s : found.steps) {
      const auto from = endOf(s.from, s.fromPlaying);
      if (!from) continue;
      if (!s.control && s.toPlaying) continue;  // inside a segment
      const auto to = endOf(s.to, s.toPlaying);
      if (!to || *from == *to) continue;
      if (!s.control) {
        MapEdge& edge = edges_[{*from, *to}];
        edge.wait = true;
        edge.labels.insert("plays on");
        continue;
      }
      const FrameView& view = nodes_[*from].view;
      std::string label =
          storyboard_.presentation().controlLabel(table_.controls().name(*s.control));
      ControlRole role = storyboard_.presentation().controlRole(table_.controls().name(*s.control));
      if (s.from == nodes_[*from].frames.front())
        for (const ControlView& c : view.controls)
          if (c.control == *s.control) label = c.label;
      if (role == ControlRole::Restart || role == ControlRole::Skip) {
        // Back to the start from many places: a note on the node rather than edges across the
        // whole map.
        nodes_[*from].asides.insert(label + " \xe2\x86\x92 " + nodes_[*to].view.where);
        continue;
      }
      edges_[{*from, *to}].labels.insert(label);
    }
  }

  // Runs of dialogue (and of sub-scenes, endings, cut-scenes) with one way through fold into one
  // node.
  void fold() {
    const std::size_t n = nodes_.size();
    std::vector<std::set<std::size_t>> out(n), in(n);
    for (const auto& [ends, edge] : edges_) {
      out[ends.first].insert(ends.second);
      in[ends.second].insert(ends.first);
    }
    const auto foldable = [&](std::size_t v) {
      const Look l = nodes_[v].look;
      return l == Look::Dialogue || l == Look::SubScene || l == Look::Ending ||
             l == Look::CutScene || l == Look::Front;
    };
    std::vector<std::size_t> into(n);
    std::iota(into.begin(), into.end(), 0);
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return nodes_[a].frames[0] < nodes_[b].frames[0];
    });
    for (std::size_t a : order) {
      if (out[a].size() != 1) continue;
      const std::size_t b = *out[a].begin();
      if (in[b].size() != 1 || !foldable(a) || !foldable(b) || nodes_[a].look != nodes_[b].look ||
          nodes_[a].cluster != nodes_[b].cluster || nodes_[b].frames[0] < nodes_[a].frames[0])
        continue;
      std::size_t head = a;
      while (into[head] != head) head = into[head];
      into[b] = head;
    }
    for (std::size_t v : order) {
      std::size_t head = v;
      while (into[head] != head) head = into[head];
      into[v] = head;
      if (head == v) continue;
      nodes_[head].frames.push_back(nodes_[v].frames[0]);
      nodes_[head].asides.insert(nodes_[v].asides.begin(), nodes_[v].asides.end());
    }
    std::map<std::pair<std::size_t, std::size_t>, MapEdge> folded;
    for (auto& [ends, edge] : edges_) {
      const std::size_t a = into[ends.first], b = into[ends.second];
      if (a == b) continue;
      MapEdge& e = folded[{a, b}];
      e.labels.insert(edge.labels.begin(), edge.labels.end());
      e.wait = e.wait || edge.wait;
    }
    edges_ = std::move(folded);
    alive_.assign(n, false);
    for (std::size_t v = 0; v < n; ++v) alive_[v] = into[v] == v;
  }

  // A cut-scene's cluster stands inside the cluster of the episode that plays it.
  void placeCutScenes() {
    for (const auto& [ends, edge] : edges_) {
      const MapNode& to = nodes_[ends.second];
      const MapNode& from = nodes_[ends.first];
      if (to.look == Look::CutScene && from.look != Look::CutScene && !from.cluster.empty() &&
          !parentOf_.contains(to.cluster))
        parentOf_[to.cluster] = from.cluster;
    }
  }

  // Whether the node is drawn in full under the episode filter: the episode's own frames, the
  // cut-scenes it plays, and for episode 17 the endings of its routes.
  bool inside(std::size_t v) const {
    if (!options_.episode) return true;
    const MapNode& node = nodes_[v];
    if (node.look == Look::Ending) return options_.episode == 17;
    if (node.look == Look::CutScene) {
      const auto parent = parentOf_.find(node.cluster);
      if (parent == parentOf_.end()) return false;
      for (const MapNode& other : nodes_)
        if (other.cluster == parent->second) return other.view.episode == options_.episode;
      return false;
    }
    return node.look != Look::Credits && node.look != Look::Front &&
           node.view.episode == options_.episode;
  }

  std::string label(const MapNode& node) const {
    std::string text = mainLabel(node);
    for (const std::string& aside : node.asides) text += "\n" + aside;
    return text;
  }

  std::string mainLabel(const MapNode& node) const {
    const Frame first = node.frames.front(), last = node.frames.back();
    std::string frames = std::to_string(first);
    if (node.frames.size() > 1)
      frames += "\xe2\x80\x93" + std::to_string(last) + ", " + std::to_string(node.frames.size()) +
                " frames";
    switch (node.look) {
      case Look::Checkpoint:
        return "Checkpoint " + frames + "\n" + node.view.where + "\n" +
               (storyboard_.isHub(first) ? "Hub" : node.view.what);
      case Look::Ending:
        return node.view.where + "\n" + frames;
      case Look::Hub:
        return "Hub " + frames;
      case Look::Credits:
        return "Closing credits\n" + frames;
      default:
        return frames + "\n" + node.view.what;
    }
  }

 public:
  // The nodes the map draws, stubs included.
  std::size_t drawnNodes() const { return drawn_; }

 private:
  std::string write() {
    std::string out =
        "digraph story {\n"
        "  graph [rankdir=TB, fontname=\"DejaVu Sans\", fontsize=16, nodesep=0.25, ranksep=0.3,"
        " newrank=true, label=" +
        dotString(options_.episode ? "School story: episode " + std::to_string(options_.episode)
                                   : std::string("School story")) +
        ", labelloc=t];\n"
        "  node [fontname=\"DejaVu Sans\", fontsize=10, style=filled];\n"
        "  edge [fontname=\"DejaVu Sans\", fontsize=8, color=\"#555555\"];\n";
    // Clusters in order of their first frame; cut-scenes inside their episode's.
    std::map<std::string, Frame> firstFrame;
    std::map<std::string, std::vector<std::size_t>> members;
    for (std::size_t v = 0; v < nodes_.size(); ++v) {
      if (!alive_[v] || !inside(v)) continue;
      const std::string& c = nodes_[v].cluster;
      members[c].push_back(v);
      auto [it, fresh] = firstFrame.emplace(c, nodes_[v].frames[0]);
      if (!fresh) it->second = std::min(it->second, nodes_[v].frames[0]);
    }
    std::vector<std::string> clusters;
    for (const auto& [name, first] : firstFrame)
      if (!name.empty() && !parentOf_.contains(name)) clusters.push_back(name);
    std::sort(clusters.begin(), clusters.end(), [&](const std::string& a, const std::string& b) {
      return firstFrame[a] < firstFrame[b];
    });
    int clusterNo = 0;
    const auto writeNodes = [&](const std::string& cluster, const std::string& indent) {
      for (std::size_t v : members[cluster]) out += indent + nodeLine(v) + "\n";
    };
    for (const std::string& name : clusters) {
      out += "  subgraph cluster_" + std::to_string(clusterNo++) +
             " {\n    label=" + dotString(name) +
             "; style=\"rounded,filled\"; fillcolor=\"#f5f5f5\"; color=\"#aaaaaa\";\n";
      writeNodes(name, "    ");
      for (const auto& [child, parent] : parentOf_)
        if (parent == name && members.contains(child)) {
          out += "    subgraph cluster_" + std::to_string(clusterNo++) +
                 " {\n      label=" + dotString(child) +
                 "; style=\"rounded,filled\"; fillcolor=\"#ece6f5\";\n";
          writeNodes(child, "      ");
          out += "    }\n";
        }
      out += "  }\n";
    }
    writeNodes("", "  ");
    for (const auto& [child, parent] : parentOf_)
      if (!std::count(clusters.begin(), clusters.end(), parent) && members.contains(child))
        writeNodes(child, "  ");
    // Edges; under the filter, the far end of one that leaves the episode is a small stub.
    std::set<std::size_t> stubs;
    for (const auto& [ends, edge] : edges_) {
      const bool a = inside(ends.first), b = inside(ends.second);
      if (!a && !b) continue;
      if (!a) stubs.insert(ends.first);
      if (!b) stubs.insert(ends.second);
      std::string text;
      std::size_t shown = 0;
      for (const std::string& l : edge.labels) {
        if (shown++ == 3) {
          text += ", \xe2\x80\xa6";
          break;
        }
        text += (text.empty() ? "" : ", ") + l;
      }
      out += "  n" + std::to_string(ends.first) + " -> n" + std::to_string(ends.second) +
             " [label=" + dotString(text);
      if (edge.wait) out += ", style=dashed";
      out += "];\n";
    }
    drawn_ = stubs.size();
    for (const auto& [cluster, nodes] : members) drawn_ += nodes.size();
    for (std::size_t v : stubs)
      out += "  n" + std::to_string(v) + " [label=" +
             dotString(nodes_[v].view.where + "\n" + std::to_string(nodes_[v].frames.front())) +
             ", shape=plaintext, style=\"\", fontcolor=\"#777777\"];\n";
    return out + "}\n";
  }

  std::string nodeLine(std::size_t v) const {
    const MapNode& node = nodes_[v];
    const Style style = styleOf(node.look);
    return "n" + std::to_string(v) +
           " [id=" + dotString(std::string(style.id) + "-" + std::to_string(node.frames.front())) +
           ", label=" + dotString(label(node)) + ", shape=" + style.shape + ", fillcolor=\"" +
           style.fill + "\"" + (node.look == Look::Dialogue ? ", style=\"rounded,filled\"" : "") +
           "];";
  }

  const SceneTable& table_;
  Storyboard storyboard_;
  MapOptions options_;
  std::vector<MapNode> nodes_;
  std::map<Frame, std::size_t> byFrame_;
  std::map<Frame, Frame> segment_;  // a playing frame: the frame its segment was started at
  std::map<std::pair<std::size_t, std::size_t>, MapEdge> edges_;
  std::vector<bool> alive_;
  std::map<std::string, std::string> parentOf_;
  std::size_t drawn_ = 0;
};

}  // namespace

std::string storyMapDot(const SceneTable& table, const Presentation& presentation,
                        const MapOptions& options) {
  if (!options.episode && !options.all) return overviewDot(table, presentation, explore(table), {});
  return MapBuilder(table, presentation, options).dot();
}

namespace {

namespace fs = std::filesystem;

// Graphviz's output format for a file name; nothing for a name it does not make.
const char* formatFor(const fs::path& out) {
  const std::string ext = out.extension().string();
  if (ext == ".svg") return "svg";
  if (ext == ".png") return "png:cairo";
  if (ext == ".pdf") return "pdf:cairo";
  return nullptr;
}

// One map, laid out and drawn in the file's format; a graph too big to lay out is written as
// FILE.dot beside it instead, and said so.
bool writeOne(const std::string& dot, std::size_t nodes, const char* engine, const fs::path& out,
              std::string* why) {
  if (out.extension() == ".dot") return writeWholeFile(out, dot, why);
  if (nodes > kMaxLaidOutNodes) {
    fs::path source = out;
    source.replace_extension(".dot");
    if (!writeWholeFile(source, dot, why)) return false;
    *why = "the map has " + std::to_string(nodes) + " places, more than the " +
           std::to_string(kMaxLaidOutNodes) + " Graphviz lays out in good time: wrote " +
           source.string() + " only (map --episode N draws one episode, map without --all the " +
           "overview)";
    return false;
  }
  const auto drawn = renderGraph(dot, engine, formatFor(out), LayoutLimits{}, why);
  if (!drawn) {
    fs::path source = out;
    source.replace_extension(".dot");
    if (writeWholeFile(source, dot, why))
      *why += "; wrote the graph's source to " + source.string();
    return false;
  }
  return writeWholeFile(out, *drawn, why);
}

}  // namespace

std::optional<std::string> writeStoryMap(const SceneTable& table, const Presentation& presentation,
                                         const MapOptions& options, const fs::path& out,
                                         std::string* why) {
  const bool index = !out.empty() && out.string().back() == '/';
  if (!index && out.extension() != ".dot" && !formatFor(out)) {
    *why = "map writes FILE.svg, FILE.png, FILE.pdf or FILE.dot, or an HTML index into DIR/; " +
           out.string() + " is none of them";
    return std::nullopt;
  }
  const Exploration found = explore(table);
  if (index) {
    // The overview, whose parts open the map of their episode, beside one SVG an episode.
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) {
      *why = "cannot make the folder " + out.string() + ": " + ec.message();
      return std::nullopt;
    }
    std::map<int, std::string> pages;
    std::set<int> episodes;
    for (Frame f = 1; f <= table.lastFrame(); ++f)
      if (const int e = presentation.rangeOf(f).episode) episodes.insert(e);
    for (int e : episodes) pages[e] = "episode-" + std::to_string(e) + ".svg";
    for (int e : episodes) {
      MapBuilder builder(table, presentation, MapOptions{e, false});
      const std::string dot = builder.dot(found);
      if (!writeOne(dot, builder.drawnNodes(), "dot", out / pages[e], why)) return std::nullopt;
    }
    const std::string overview = overviewDot(table, presentation, found, pages);
    const auto svg = renderGraph(overview, "neato", "svg", LayoutLimits{}, why);
    if (!svg) return std::nullopt;
    const std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>School story: map</title>\n<style>body{margin:0;font-family:sans-serif}"
        "svg{max-width:100%;height:auto;display:block}</style>\n</head>\n<body>\n" +
        svg->substr(std::min(svg->size(), svg->find("<svg"))) + "</body>\n</html>\n";
    if (!writeWholeFile(out / "index.html", html, why)) return std::nullopt;
    return (out / "index.html").string() + " and " + std::to_string(episodes.size()) +
           " episode maps";
  }
  if (!options.episode && !options.all) {
    const std::string dot = overviewDot(table, presentation, found, {});  // a few dozen nodes
    if (out.extension() == ".dot") {
      if (!writeWholeFile(out, dot, why)) return std::nullopt;
    } else if (!writeOne(dot, 0, "neato", out, why)) {
      return std::nullopt;
    }
    return out.string();
  }
  MapBuilder builder(table, presentation, options);
  const std::string dot = builder.dot(found);
  if (!writeOne(dot, builder.drawnNodes(), "dot", out, why)) return std::nullopt;
  return out.string();
}

}  // namespace story
