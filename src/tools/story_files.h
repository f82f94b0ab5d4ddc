// The story a maker's tool works on: the scene files on disk (and the presentation file beside
// them, if the folder has one) or the story built into the program, named as the maker opens
// them: the files under the folder given, or under src/ of the source tree for the built-in one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/scene_table.h"
#include "player/presentation.h"
#include "tools/check.h"

namespace story {

struct ToolStory {
  std::optional<SceneTable> table;           // set only when the files load without errors
  std::optional<Presentation> presentation;  // the folder's own, else the built-in one
  std::vector<Report> errors;                // the loader's, as the check reports them
  std::string cannotRead;                    // a file or folder that cannot be read at all
};

// `anyLink`: an `open` may name any link (the check reports unknown ones itself, with what
// was meant); otherwise only the app's links load.
ToolStory loadToolStory(const std::optional<std::string>& scenes, bool anyLink);

// For a check of the built-in story from a build tree: which story it is and how to check the
// files being edited; empty when the program does not know its source tree.
std::string builtinStoryNote();

}  // namespace story
