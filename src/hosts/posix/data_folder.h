// Where the app keeps its data: $XDG_DATA_HOME/school-story, else ~/.local/share/school-story.
#pragma once

#include <filesystem>

namespace story {

// Empty when neither XDG_DATA_HOME nor a home folder can be found.
std::filesystem::path defaultDataFolder();

}  // namespace story
