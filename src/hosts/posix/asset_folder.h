// Where the art pack is when the command line names none.
#pragma once

#include <filesystem>

namespace story {

// The art pack beside the binary: ../assets (a build tree) or ../share/school-story/assets;
// empty when there is neither.
std::filesystem::path defaultAssetFolder(const char* argv0);

}  // namespace story
