// The store shared with other processes: a second instance of the app on the same data folder,
// and another program taking SQLite's locks on the store. A store someone else is using is
// waited for: nothing is ever set aside for it, and no checkpoint is lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "hosts/posix/sqlite_store.h"
#include "test_support.h"

// In the helpers' own namespace: the store tests use most of them.
namespace story::testing {
namespace {

// The saver fixture: checkpoint 3 holds, "tap b" shows and saves 5, "tap a" shows and saves 3.
std::vector<std::string> appArgs(const std::filesystem::path& data) {
  return {SCHOOL_STORY_BINARY, "--headless", "--scenes", std::string(STORY_FIXTURES) + "/saver",
          "--data-dir",        data.string()};
}

// The real binary, fed a script from a file, its output written to files beside it.
class ScriptedLaunch {
 public:
  ScriptedLaunch(const std::filesystem::path& data, const std::filesystem::path& work,
                 const std::string& name, const std::string& script)
      : out_(work / (name + ".out")), err_(work / (name + ".err")) {
    const auto in = work / (name + ".in");
    writeFile(in, script);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_ = spawnProgram(appArgs(data), &files);
    posix_spawn_file_actions_destroy(&files);
  }
  // The exit status, once the launch has ended.
  int wait() {
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  ~ScriptedLaunch() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  std::string out() const { return readFile(out_); }
  std::string err() const { return readFile(err_); }

 private:
  std::filesystem::path out_, err_;
  pid_t pid_ = -1;
};

// The real binary driven a line at a time through pipes, for acting between two commands.
class LiveLaunch {
 public:
  explicit LiveLaunch(const std::filesystem::path& data, const std::filesystem::path& errFile)
      : err_(errFile) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, in[0], 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&files, fd);
    pid_ = spawnProgram(appArgs(data), &files);
    posix_spawn_file_actions_destroy(&files);
    ::close(in[0]);
    ::close(out[1]);
    toApp_ = in[1];
    fromApp_ = ::fdopen(out[0], "r");
  }
  ~LiveLaunch() {
    finish();
    if (fromApp_) std::fclose(fromApp_);
  }
  // Sends one command and a "state" after it: the lines the command printed, with the state.
  std::string command(const std::string& line) {
    const std::string sent = line + "\nstate\n";
    if (::write(toApp_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return {};
    std::string lines;
    char buffer[512];
    while (fromApp_ && std::fgets(buffer, sizeof buffer, fromApp_)) {
      lines += buffer;
      if (std::string_view(buffer).substr(0, 6) == "state ") break;
    }
    return lines;
  }
  // Ends the input and waits for the app: its exit status.
  int finish() {
    if (toApp_ >= 0) ::close(toApp_);
    toApp_ = -1;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string err() const { return readFile(err_); }

 private:
  std::filesystem::path err_;
  pid_t pid_ = -1;
  int toApp_ = -1;
  FILE* fromApp_ = nullptr;
};

// Another program taking SQLite's locks on the store, as the sqlite3 shell or a backup tool
// would: a child process with its own connection.
class LockHolder {
 public:
  // Runs `begin` (a transaction that takes a write lock) and commits it over and over: held
  // `holdUs`, then free for `freeUs`.
  static LockHolder flapping(const std::filesystem::path& file, const std::string& begin,
                             int holdUs, int freeUs) {
    return LockHolder(file, /*saysWhenHeld=*/false, [=](sqlite3* db, int ready) {
      ::close(ready);
      for (;;) {
        if (sqlite3_exec(db, begin.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
          ::usleep(static_cast<useconds_t>(holdUs));
          sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        } else {
          sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        ::usleep(static_cast<useconds_t>(freeUs));
      }
    });
  }
  // Takes the lock once and keeps it for `holdMs`; returns once the lock is held.
  static LockHolder once(const std::filesystem::path& file, int holdMs) {
    return LockHolder(file, /*saysWhenHeld=*/true, [=](sqlite3* db, int held) {
      if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(1);
      if (::write(held, "!", 1) != 1) _exit(1);
      ::usleep(static_cast<useconds_t>(holdMs) * 1000);
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      _exit(0);
    });
  }
  LockHolder(LockHolder&& other) noexcept : pid_(other.pid_), held_(other.held_) {
    other.pid_ = -1;
  }
  ~LockHolder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0 && held_; }
  // Waits for a holder taken `once` to let go of the lock and end.
  bool ended() {
    int status = 0;
    const bool ok = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status) &&
                    WEXITSTATUS(status) == 0;
    pid_ = -1;
    return ok;
  }

 private:
  template <class Body>
  LockHolder(const std::filesystem::path& file, bool saysWhenHeld, Body body) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) _exit(1);
      sqlite3_busy_timeout(db, 60000);
      body(db, ready[1]);
      _exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // A flapping holder closes the pipe once its connection is open; one taken `once` writes a
    // byte when it holds the lock.
    const ssize_t got = pid_ > 0 ? ::read(ready[0], &byte, 1) : -1;
    held_ = saysWhenHeld ? got == 1 : got == 0;
    ::close(ready[0]);
  }
  pid_t pid_ = -1;
  bool held_ = false;
};

void storeCheckpoint(const std::filesystem::path& data, std::int64_t frame) {
  CollectWarnings warnings;
  SqliteCheckpointStore store(data, warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  store.put("gotoLastFrame", frame);
  ASSERT_TRUE(warnings.lines.empty()) << warnings.lines[0];
}

StoredValue storedCheckpoint(const std::filesystem::path& data) {
  CollectWarnings warnings;
  SqliteCheckpointStore store(data, warnings);
  EXPECT_TRUE(store.open("lastFrame"));
  EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
  return store.get("gotoLastFrame");
}

// The first "state" line of a launch's trace: where it resumed.
std::string firstState(const std::string& trace) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("state ", 0) == 0) return line;
  return "no state line in:\n" + trace;
}

TEST(StoreSharingTest, TwoInstancesSavingInTurnOnOneFolderNeverSetTheStoreAside) {
  TempDir work;
  const auto data = work.path() / "data";
  storeCheckpoint(data, 3);
  std::string script = "state\n";
  for (int i = 0; i < 150; ++i) script += "tap b\ntap a\n";
  for (int round = 0; round < 4; ++round) {
    ScriptedLaunch first(data, work.path(), "first", script);
    ScriptedLaunch second(data, work.path(), "second", script);
    for (ScriptedLaunch* launch : {&first, &second}) {
      ASSERT_EQ(launch->wait(), 0) << launch->err();
      EXPECT_EQ(launch->err(), "") << "round " << round;
      const std::string resumed = firstState(launch->out());
      EXPECT_TRUE(resumed == "state 3 held" || resumed == "state 5 held")
          << "round " << round << ": " << resumed;
    }
    ASSERT_EQ(setAsideFiles(data), std::vector<std::filesystem::path>{}) << "round " << round;
  }
  ScriptedLaunch last(data, work.path(), "last", "tap b\n");
  ASSERT_EQ(last.wait(), 0);
  EXPECT_EQ(last.err(), "");
  const StoredValue stored = storedCheckpoint(data);
  EXPECT_EQ(stored.kind, StoredValue::Kind::Integer);
  EXPECT_EQ(stored.integer, 5) << "the last save is the one the store holds";
}

// How the other program takes its write lock: alone, or writing (the checkpoint as it is, so that
// the file and its journal really change under the launches).
struct Locker {
  const char* name;
  const char* begin;
};

class FlappingLock : public ::testing::TestWithParam<Locker> {};

TEST_P(FlappingLock, LaunchesResumeAndSaveWhileAnotherProgramKeepsTakingTheWriteLock) {
  TempDir work;
  const auto data = work.path() / "data";
  storeCheckpoint(data, 3);
  LockHolder holder = LockHolder::flapping(data / "lastFrame.sqlite", GetParam().begin, 2000, 4000);
  ASSERT_TRUE(holder.started());
  int expected = 3;
  for (int launch = 0; launch < 40; ++launch) {
    // Each launch resumes where the one before saved, and saves the other checkpoint.
    ScriptedLaunch run(data, work.path(), "launch",
                       expected == 3 ? "state\ntap b\n" : "state\ntap a\n");
    ASSERT_EQ(run.wait(), 0) << run.err();
    ASSERT_EQ(run.err(), "") << "launch " << launch;
    ASSERT_EQ(firstState(run.out()), "state " + std::to_string(expected) + " held")
        << "launch " << launch;
    expected = expected == 3 ? 5 : 3;
    ASSERT_TRUE(containsLines(run.out(), "save " + std::to_string(expected)));
  }
  EXPECT_EQ(setAsideFiles(data), std::vector<std::filesystem::path>{});
  EXPECT_EQ(storedCheckpoint(data).integer, expected);
}

INSTANTIATE_TEST_SUITE_P(
    StoreSharing, FlappingLock,
    ::testing::Values(Locker{"Exclusive", "BEGIN EXCLUSIVE"},
                      Locker{"WritingTheSameValue",
                             "BEGIN IMMEDIATE; UPDATE entries SET value = value"}),
    [](const auto& info) { return std::string(info.param.name); });

// When, in a launch, the other program takes the lock it keeps for two seconds.
enum class LockedAt { Launch, Save };

class HeldLock : public ::testing::TestWithParam<LockedAt> {};

TEST_P(HeldLock, ASaveWaitsForTheLockInsteadOfFailing) {
  TempDir work;
  const auto data = work.path() / "data";
  storeCheckpoint(data, 3);
  const auto file = data / "lastFrame.sqlite";
  std::optional<LockHolder> holder;
  if (GetParam() == LockedAt::Launch) holder.emplace(LockHolder::once(file, 2000));
  LiveLaunch app(data, work.path() / "app.err");
  EXPECT_EQ(firstState(app.command("# resumed?")), "state 3 held") << "resumed after the wait";
  if (GetParam() == LockedAt::Save) holder.emplace(LockHolder::once(file, 2000));
  ASSERT_TRUE(holder->started());
  EXPECT_TRUE(containsLines(app.command("tap b"), "enter 5\nsave 5"));
  EXPECT_EQ(app.finish(), 0);
  EXPECT_TRUE(holder->ended());
  EXPECT_EQ(app.err(), "") << "nothing to warn about: the save landed";
  EXPECT_EQ(storedCheckpoint(data).integer, 5);
  EXPECT_EQ(setAsideFiles(data), std::vector<std::filesystem::path>{});
}

INSTANTIATE_TEST_SUITE_P(StoreSharing, HeldLock,
                         ::testing::Values(LockedAt::Launch, LockedAt::Save), [](const auto& info) {
                           return info.param == LockedAt::Launch ? "TakenBeforeTheLaunch"
                                                                 : "TakenBeforeTheSave";
                         });

TEST(StoreSharingTest, ADamagedStoreIsSetAsideOnlyOnceNoOtherProgramHoldsIt) {
  TempDir work;
  const auto data = work.path() / "data";
  storeCheckpoint(data, 3);
  const auto file = data / "lastFrame.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                         "SELECT i + 1 FROM n WHERE i < 200) INSERT INTO filler SELECT "
                         "randomblob(300) FROM n",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Damaged past its first page, so that other programs can still open and lock it.
  {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(8192);
    out << std::string(4096, 'Z');
  }
  const std::string damaged = readFile(file);

  // The other program (the sqlite3 shell, say) holds the damaged file for longer than the app
  // waits.
  LockHolder holder = LockHolder::once(file, 6500);
  ASSERT_TRUE(holder.started());
  {
    CollectWarnings warnings;
    SqliteCheckpointStore store(data, warnings);
    EXPECT_FALSE(store.open("lastFrame"));
    ASSERT_EQ(warnings.lines.size(), 1U);
    EXPECT_NE(warnings.lines[0].find("another program holds it"), std::string::npos)
        << warnings.lines[0];
  }
  EXPECT_EQ(readFile(file), damaged) << "left where it is, as it is";
  EXPECT_EQ(setAsideFiles(data), std::vector<std::filesystem::path>{});

  ASSERT_TRUE(holder.ended());
  CollectWarnings warnings;
  SqliteCheckpointStore store(data, warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("kept it as"), std::string::npos) << warnings.lines[0];
  const auto aside = setAsideFiles(data);
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(readFile(aside[0]), damaged);
}

}  // namespace
}  // namespace story::testing
