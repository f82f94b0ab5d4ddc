// The XDG base-directory rule: a relative XDG_DATA_HOME is ignored.
#include "hosts/posix/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace story {

std::filesystem::path defaultDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
    return std::filesystem::path(xdg) / "school-story";
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || home[0] != '/') return {};
  return std::filesystem::path(home) / ".local" / "share" / "school-story";
}

}  // namespace story
