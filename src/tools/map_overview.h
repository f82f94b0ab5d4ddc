// The story at a glance: one node per episode, route selection, route, ending and the closing
// credits (the front screens one more, the cut-scenes inside the episode that plays them), with
// the ways between them and what each holds (choice points, hubs, checkpoints). Laid out in
// reading order, rows of six, to fit a 1920x1080 screen.
#pragma once

#include <map>
#include <string>

#include "engine/scene_table.h"
#include "player/presentation.h"
#include "tools/explore.h"

namespace story {

// The overview in Graphviz's language, for the neato engine (the nodes' places are fixed).
// `links`: an episode number's page for each node that has one (the HTML index), if any.
std::string overviewDot(const SceneTable& table, const Presentation& presentation,
                        const Exploration& found, const std::map<int, std::string>& links);

}  // namespace story
