// Reads scene files (one row per scripted frame, plus carried runs and played-through stretches)
// into a checked SceneTable. The format is described in docs/scene-files.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_table.h"

namespace story {

struct SceneSource {
  std::string name;  // shown in errors, e.g. "content/story/episode01.scenes"
  std::string text;
};

struct LoadError {
  std::string file;
  std::uint32_t line = 0;
  std::string message;
  std::string format() const;  // "file:line: message"
};

struct LoadOptions {
  // The link names an `open` may use; without it any name is accepted.
  std::optional<std::vector<std::string>> knownLinks;
};

struct LoadResult {
  std::optional<SceneTable> table;  // set only when there are no errors
  std::vector<LoadError> errors;
};

LoadResult loadScenes(std::span<const SceneSource> sources, const LoadOptions& options = {});

}  // namespace story
