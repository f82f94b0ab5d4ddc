// The checkpoint survives the app being killed at any moment while it saves: after each kill the
// store opens cleanly and holds one of the two checkpoints it was writing in turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

#include "hosts/posix/sqlite_store.h"
#include "test_support.h"

namespace story {
namespace {

using testing::CollectWarnings;
using testing::TempDir;

pid_t launchSaver(const std::filesystem::path& data, const std::filesystem::path& script) {
  const std::string app = SCHOOL_STORY_BINARY;
  const std::string scenes = std::string(STORY_FIXTURES) + "/saver";
  const std::string dataDir = data.string();
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, script.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const pid_t pid =
      testing::spawnProgram({app, "--headless", "--scenes", scenes, "--data-dir", dataDir}, &files);
  posix_spawn_file_actions_destroy(&files);
  return pid;
}

TEST(CrashTest, KillsDuringSavesNeverLeaveAnythingButACheckpoint) {
  constexpr int kKills = 300;
  TempDir dir;
  const auto script = dir.path() / "saves.script";
  {
    std::ofstream out(script);
    out << "run\n";  // a first launch plays the title frames into checkpoint 3
    for (int i = 0; i < 50000; ++i) out << "tap b\ntap a\n";
  }
  const auto data = dir.path() / "data";
  const auto file = data / "lastFrame.sqlite";
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> delayUs(0, 40000);
  int journalsLeft = 0, killedMidRun = 0;

  for (int kill = 0; kill < kKills; ++kill) {
    const pid_t pid = launchSaver(data, script);
    ASSERT_GT(pid, 0) << "cannot start " << SCHOOL_STORY_BINARY;
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedMidRun;
    std::error_code ec;
    if (std::filesystem::exists(data / "lastFrame.sqlite-journal", ec)) ++journalsLeft;
    if (!std::filesystem::exists(file, ec)) continue;  // killed before the store was made

    CollectWarnings warnings;
    SqliteCheckpointStore store(data, warnings);
    ASSERT_TRUE(store.open("lastFrame")) << "kill " << kill;
    const StoredValue value = store.get("gotoLastFrame");
    if (value.kind == StoredValue::Kind::Missing) continue;  // killed before the first save
    ASSERT_EQ(value.kind, StoredValue::Kind::Integer) << "kill " << kill;
    ASSERT_TRUE(value.integer == 3 || value.integer == 5)
        << "kill " << kill << " left " << value.integer;
    ASSERT_TRUE(warnings.lines.empty()) << "kill " << kill << ": " << warnings.lines[0];
  }
  for (const auto& entry : std::filesystem::directory_iterator(data))
    EXPECT_EQ(entry.path().filename().string().find("unreadable"), std::string::npos)
        << "a kill left a file that had to be set aside: " << entry.path();
  EXPECT_GT(killedMidRun, kKills / 2) << "most kills should land while the app is saving";
  std::cout << "[ killed   ] " << killedMidRun << " of " << kKills
            << " launches killed mid-run; a journal was left behind " << journalsLeft
            << " times; every store opened with a checkpoint\n";
}

}  // namespace
}  // namespace story
