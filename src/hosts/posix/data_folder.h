// Where the app keeps its data: $XDG_DATA_HOME/school-story, else ~/.local/share/school-story.
#pragma once

#include <filesystem>
#include <string>

namespace story {

// Empty when neither XDG_DATA_HOME nor a home folder can be found.
std::filesystem::path defaultDataFolder();

// Makes the folder if it is missing (each missing part with mode 0700) and checks that it may hold
// the player's data: a folder itself, not a symbolic link to one, owned by this user, and not
// writable by the group or others. On success `*resolved` is its path with every link on the way
// resolved; otherwise `*why` says what is wrong.
bool preparePrivateFolder(const std::filesystem::path& folder, std::filesystem::path* resolved,
                          std::string* why);

}  // namespace story
