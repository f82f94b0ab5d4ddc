// The XDG base-directory rule: a relative XDG_DATA_HOME is ignored. The data folder is private: a
// folder someone else owns or may write to could hand the app files it must not trust.
#include "hosts/posix/data_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool preparePrivateFolder(const std::filesystem::path& folder, std::filesystem::path* resolved,
                          std::string* why) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    *why = "cannot look at " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *why = folder.string() + " is a symbolic link; the data folder must be a folder itself";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = folder.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    *why = folder.string() + " belongs to another user (uid " + std::to_string(st.st_uid) +
           "); the data folder must be the user's own";
    return false;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *why = folder.string() + " can be written by other users (mode " + mode +
           "); the data folder must be private";
    return false;
  }
  char real[PATH_MAX];
  if (!::realpath(folder.c_str(), real)) {
    *why = "cannot resolve " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  *resolved = real;
  return true;
}

}  // namespace story
