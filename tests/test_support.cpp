// Helpers shared by the test programs.
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <random>

extern char** environ;

namespace story::testing {

SceneTable sceneSet(const std::string& text) {
  const std::vector<SceneSource> sources{{"fixture.scenes", text}};
  LoadResult result = loadScenes(sources);
  for (const LoadError& e : result.errors) ADD_FAILURE() << e.format();
  if (!result.table) throw std::runtime_error("fixture does not load");
  return std::move(*result.table);
}

std::vector<LoadError> loadErrors(const std::vector<SceneSource>& sources) {
  LoadOptions options;
  options.knownLinks = std::vector<std::string>{"facebookLink"};
  return loadScenes(sources, options).errors;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

pid_t spawnProgram(std::vector<std::string> args, const posix_spawn_file_actions_t* files) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawn(&pid, argv[0], files, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().filename().string().find(".unreadable-") != std::string::npos)
      out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

TempDir::TempDir() {
  std::random_device random;
  path_ = std::filesystem::temp_directory_path() /
          ("school-story-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string RecordingTrace::joined() const {
  std::string s;
  for (const std::string& line : lines) s += (s.empty() ? "" : "\n") + line;
  return s;
}

SoundHandle RecordingSound::play(std::string_view asset, std::int32_t, std::int32_t) {
  played.emplace_back(asset);
  return ++last_;
}

}  // namespace story::testing

#include <sstream>

#include "hosts/headless/headless.h"
#include "hosts/posix/scene_files.h"
#include "hosts/posix/sqlite_store.h"
#include "shell/links.h"
#include "shell/stream_sinks.h"

namespace story::testing {

const SceneTable& builtinStory() {
  static const SceneTable table = [] {
    LoadOptions options;
    options.knownLinks.emplace();
    for (const auto& link : kLinkSettings) options.knownLinks->emplace_back(link.name);
    LoadResult result = loadScenes(builtinSceneFiles(), options);
    if (!result.table) throw std::runtime_error("the built-in story does not load");
    return std::move(*result.table);
  }();
  return table;
}

SessionResult headlessSession(const SceneTable& table, const std::filesystem::path& dataDir,
                              const std::string& script, const Settings& settings) {
  std::istringstream in(script);
  std::ostringstream out, err;
  StreamWarnings warnings(err);
  SqliteCheckpointStore store(dataDir, warnings);
  SessionResult result;
  result.status = runHeadless(table, settings, store, in, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

bool containsLines(const std::string& text, const std::string& part) {
  const std::string haystack = "\n" + text + "\n";
  return haystack.find("\n" + part + "\n") != std::string::npos;
}

}  // namespace story::testing
