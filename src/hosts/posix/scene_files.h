// Scene sets on disk (for authors and test fixtures) and the set built into the binary.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene_loader.h"

namespace story {

// A .scenes file, or every .scenes file under a folder in path order. Nothing on failure, with
// the reason in *why.
std::optional<std::vector<SceneSource>> readSceneFiles(const std::filesystem::path& path,
                                                       std::string* why);

// The story's own scene files, embedded at build time.
std::vector<SceneSource> builtinSceneFiles();

}  // namespace story
