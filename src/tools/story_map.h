// `school-story map`: the story as a graph that Graphviz lays out. By default the overview (see
// map_overview.h); with an episode or --all, one node per held frame, with runs of dialogue
// folded into one node; choice points, hubs, sub-scenes, checkpoints, route
// confirmations, endings and the credits each in a shape and colour of their own; edges named
// by what the player taps; one cluster per episode and route, the cut-scenes beside the episode
// that plays them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/scene_table.h"
#include "player/presentation.h"

namespace story {

struct MapOptions {
  int episode = 0;   // 1..17: only that episode and its cut-scenes
  bool all = false;  // with no episode: every held frame of the story; otherwise the overview
};

// Past this many nodes Graphviz's layout takes minutes or fails: such a map is written as its
// .dot source only.
inline constexpr std::size_t kMaxLaidOutNodes = 2500;

// The map in Graphviz's dot language: the overview, or the frames' graph of an episode or of
// the whole story.
std::string storyMapDot(const SceneTable& table, const Presentation& presentation,
                        const MapOptions& options);

// Writes the map in the format its name says: FILE.svg, FILE.png, FILE.pdf (laid out by
// Graphviz, the PNG and PDF through its Cairo renderer) or FILE.dot (the graph's source); a
// name ending in / is a folder for an HTML index: the overview, whose parts open each episode's
// map. What was written ("map.png", "map/index.html and 17 episode maps"), or nothing with the
// reason in *why (an unknown format, a graph too big to lay out, a failed write).
std::optional<std::string> writeStoryMap(const SceneTable& table, const Presentation& presentation,
                                         const MapOptions& options,
                                         const std::filesystem::path& out, std::string* why);

}  // namespace story
