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
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_regular_file() && it->path().extension() == ".scenes") files.push_back(it->path());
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
    *why = path.string() + ": no such file or folder";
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
