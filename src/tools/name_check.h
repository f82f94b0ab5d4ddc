// The slips of a maker's hand that the exploration cannot see, because the story still plays:
// a control, sound or link name one or two letters off a real one, and a control the art
// pack's layout gives no place on a frame that has a picture.
//
// Implements: `unknown-control`, `unknown-asset`, `unknown-link`, `no-rectangle`, each naming
// the row whose text must change and the name it most likely meant. Does not: read the scene
// files (the loaded table keeps each row's file and line) or judge the pack's files themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_table.h"
#include "player/presentation.h"
#include "tools/check.h"

namespace story {

// Edits (insertions, deletions, changes, swaps of neighbours) from one name to the other.
std::size_t editDistance(std::string_view a, std::string_view b);

// The known name nearest to `name` when it is one edit away (two for names longer than four),
// nothing otherwise.
std::optional<std::string> nearestName(std::string_view name,
                                       const std::vector<std::string>& known);

// Controls, cued sounds and opened links checked by name. `pack` is the art pack whose sounds
// count as known, if one was given; `links` the names that have a host.
std::vector<Report> checkNames(const SceneTable& table, const Presentation& presentation,
                               const std::optional<std::filesystem::path>& pack,
                               const std::vector<std::string>& links);

// With a pack that has a layout file: every control on stage on a held frame that has a
// picture, which the layout gives no rectangle (the player then puts it where its role goes,
// which the picture does not show). One finding a control, at the layout file.
std::vector<Report> checkLayoutCovers(const SceneTable& table, const std::vector<Frame>& heldFrames,
                                      const std::filesystem::path& pack);

}  // namespace story
