// `school-story map`: the story as a graph that Graphviz lays out. One node per held frame, with
// runs of dialogue folded into one node; choice points, hubs, sub-scenes, checkpoints, route
// confirmations, endings and the credits each in a shape and colour of their own; edges named
// by what the player taps; one cluster per episode and route, the cut-scenes beside the episode
// that plays them.
#pragma once

#include <filesystem>
#include <string>

#include "engine/scene_table.h"
#include "player/presentation.h"

namespace story {

struct MapOptions {
  int episode = 0;  // 1..17: only that episode and its cut-scenes; 0: the whole story
};

// The graph in Graphviz's dot language.
std::string storyMapDot(const SceneTable& table, const Presentation& presentation,
                        const MapOptions& options);

// Writes FILE.dot as the graph's source, anything else as SVG laid out by Graphviz.
bool writeStoryMap(const SceneTable& table, const Presentation& presentation,
                   const MapOptions& options, const std::filesystem::path& out, std::string* why);

}  // namespace story
