// Reading scene files from disk; the built-in set comes from the generated embedded table.
#include "hosts/posix/scene_files.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "content/embedded_scenes.h"

namespace story {

namespace {

constexpr std::uintmax_t kMaxSceneFile = 16 * 1024 * 1024;

bool readFile(const std::filesystem::path& path, std::string* text, std::string* why) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) {
    *why = path.string() + ": " + ec.message();
    return false;
  }
  if (size > kMaxSceneFile) {
    *why = path.string() + ": too large for a scene file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = path.string() + ": cannot be read";
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return true;
}

}  // namespace

std::optional<std::vector<SceneSource>> readSceneFiles(const std::filesystem::path& path,
                                                       std::string* why) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(path, ec)) {
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->path().extension() != ".scenes") continue;
      // Followed through any links: one that loops or dangles is a scene file that cannot be
      // read, and a folder so named is only looked into.
      std::error_code entryError;
      const auto status = std::filesystem::status(it->path(), entryError);
      if (status.type() == std::filesystem::file_type::directory) continue;
      if (entryError || status.type() != std::filesystem::file_type::regular) {
        *why = it->path().string() + ": " +
               (entryError ? entryError.message() : std::string("not a regular file"));
        return std::nullopt;
      }
      files.push_back(it->path());
    }
    if (ec) {
      *why = path.string() + ": " + ec.message();
      return std::nullopt;
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
      *why = path.string() + ": no .scenes files in this folder";
      return std::nullopt;
    }
  } else if (std::filesystem::exists(path, ec)) {
    files.push_back(path);
  } else {
    *why = path.string() + ": " + (ec ? ec.message() : std::string("no such file or folder"));
    return std::nullopt;
  }

  std::vector<SceneSource> sources;
  for (const auto& file : files) {
    SceneSource source{file.string(), {}};
    if (!readFile(file, &source.text, why)) return std::nullopt;
    sources.push_back(std::move(source));
  }
  return sources;
}

std::vector<SceneSource> builtinSceneFiles() {
  std::vector<SceneSource> sources;
  for (const EmbeddedScene& scene : embeddedScenes())
    sources.push_back({std::string(scene.name), std::string(scene.text)});
  return sources;
}

}  // namespace story
