// Shared test helpers: scene sets from inline text, temporary folders, recording adapters.
#pragma once

#include <spawn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene_loader.h"
#include "engine/sound_player.h"
#include "engine/trace.h"
#include "shell/app_services.h"

namespace story::testing {

// Loads one scene file given as text; fails the test on any load error.
SceneTable sceneSet(const std::string& text);
// The load errors of a scene set given as files (name, text).
std::vector<LoadError> loadErrors(const std::vector<SceneSource>& sources);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& text);
// Starts the program args[0] (a path) with `files` applied in the child (or none): its pid, or
// -1. The tests that drive, kill or wait for the real binary start it through this.
pid_t spawnProgram(std::vector<std::string> args, const posix_spawn_file_actions_t* files);

// What the checkpoint store has set aside in `folder` (NAME.unreadable-TIME and its journal's
// companions), sorted by name.
std::vector<std::filesystem::path> setAsideFiles(const std::filesystem::path& folder);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Collects the warning lines the store and shell write.
class CollectWarnings final : public Warnings {
 public:
  void warn(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class RecordingTrace final : public TraceSink {
 public:
  void traceLine(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
  std::string joined() const;  // lines separated by "\n"
  void clear() { lines.clear(); }
};

// Hands out fresh handles and records every play and stop.
class RecordingSound final : public SoundPlayer {
 public:
  SoundHandle play(std::string_view asset, std::int32_t, std::int32_t) override;
  void stop(SoundHandle handle) override { stopped.push_back(handle); }
  void stopAll() override { ++stopAlls; }
  std::vector<std::string> played;
  std::vector<SoundHandle> stopped;
  int stopAlls = 0;

 private:
  SoundHandle last_ = 0;
};

}  // namespace story::testing

#include "shell/settings.h"

namespace story::testing {

struct SessionResult {
  int status = 0;
  std::string out;
  std::string err;
};

// The story as the app ships it, loaded once.
const SceneTable& builtinStory();

// One headless launch with its store in dataDir, fed the script as standard input.
SessionResult headlessSession(const SceneTable& table, const std::filesystem::path& dataDir,
                              const std::string& script, const Settings& settings = {});

// True when the lines of `part` appear in `text` one after another.
bool containsLines(const std::string& text, const std::string& part);

}  // namespace story::testing
