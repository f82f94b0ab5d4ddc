// Store faults on real files: power-cut leftovers, torn files, a full disk and a read-only
// folder. Each time the story still runs, one warning at most is written, and nothing the
// player had is deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>

#include "hosts/posix/sqlite_store.h"
#include "test_support.h"

// In the helpers' own namespace: the store tests use most of them.
namespace story::testing {
namespace {

// A store holding `value`, written the way the app writes it, plus a filler table so the file
// has enough pages to tear.
void makeStore(const std::filesystem::path& folder, std::int64_t value, bool filler = false) {
  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(folder, warnings);
    // A failed ASSERT leaves only this helper, and the calling test goes on. The braces close the
    // store before another connection opens the same file.
    ASSERT_TRUE(store.open("lastFrame"));
    store.put("gotoLastFrame", value);
  }
  if (filler) {
    sqlite3* db = nullptr;
    sqlite3_open((folder / "lastFrame.sqlite").c_str(), &db);
    // 200 rows of 300 random bytes come to 60,000 bytes, so even the largest cut below, to 20,000,
    // really shortens the file.
    sqlite3_exec(db,
                 "CREATE TABLE filler (x); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                 "FROM n WHERE i < 200) INSERT INTO filler SELECT randomblob(300) FROM n",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ASSERT_TRUE(warnings.lines.empty());
}

// Plays the part of the next run: opens the folder afresh, reads the checkpoint and closes the
// store again on return.
StoredValue reopen(const std::filesystem::path& folder, CollectWarnings& warnings) {
  SqliteCheckpointStore store(folder, warnings);
  EXPECT_TRUE(store.open("lastFrame"));
  return store.get("gotoLastFrame");
}

TEST(StoreFaultsTest, AJournalLeftByAPowerCutMidSaveRollsBackToTheLastCheckpoint) {
  TempDir live, snapshot;
  makeStore(live.path(), 96, /*filler=*/true);
  // Hold a save half-done, with enough dirty pages that SQLite writes some into the database
  // file, and copy both files as a power cut would leave them.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((live.path() / "lastFrame.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA cache_size = 1; BEGIN; UPDATE entries SET value = 243; "
                         "UPDATE filler SET x = randomblob(300)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const char* name : {"lastFrame.sqlite", "lastFrame.sqlite-journal"})
    std::filesystem::copy_file(live.path() / name, snapshot.path() / name);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  CollectWarnings warnings;
  const StoredValue value = reopen(snapshot.path(), warnings);
  EXPECT_EQ(value.kind, StoredValue::Kind::Integer);
  EXPECT_EQ(value.integer, 96);
  EXPECT_TRUE(warnings.lines.empty());
  EXPECT_TRUE(setAsideFiles(snapshot.path()).empty());
}

TEST(StoreFaultsTest, StrayWriteAheadFilesBesideTheStoreChangeNothing) {
  TempDir dir;
  makeStore(dir.path(), 435);
  // A log of one repeated byte has no valid header, so SQLite finds nothing in it to replay.
  writeFile(dir.path() / "lastFrame.sqlite-wal", std::string(5000, '\x7f'));
  writeFile(dir.path() / "lastFrame.sqlite-shm", std::string(32768, '\x01'));
  CollectWarnings warnings;
  const StoredValue value = reopen(dir.path(), warnings);
  EXPECT_EQ(value.integer, 435);
  // The message is built only when the expectation fails, which is when there is a line to show.
  EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
}

// The parameter is the number of bytes left of the store file.
class TornStore : public ::testing::TestWithParam<std::uintmax_t> {};

TEST_P(TornStore, IsSetAsideKeptAndReplacedByAFreshStore) {
  TempDir dir;
  makeStore(dir.path(), 577, /*filler=*/true);
  const auto file = dir.path() / "lastFrame.sqlite";
  std::filesystem::resize_file(file, GetParam());
  const std::string torn = readFile(file);

  CollectWarnings warnings;
  SqliteCheckpointStore store(dir.path(), warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  EXPECT_EQ(store.get("gotoLastFrame").kind, StoredValue::Kind::Missing);
  EXPECT_EQ(warnings.lines.size(), 1U);
  const auto aside = setAsideFiles(dir.path());
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(readFile(aside[0]), torn) << "the torn file is kept as it was";
  store.put("gotoLastFrame", 691);
  EXPECT_EQ(store.get("gotoLastFrame").integer, 691);
}

// The cuts fall inside SQLite's 100-byte header (10 and 50), right after it (100) and inside the
// first page (1000). With pages of 4096 bytes the others leave one page, two pages, and four with
// part of a fifth.
INSTANTIATE_TEST_SUITE_P(StoreFaults, TornStore,
                         ::testing::Values(10, 50, 100, 1000, 4096, 8192, 20000),
                         [](const auto& info) {
                           return "CutTo" + std::to_string(info.param) + "Bytes";
                         });

// Where a link to `target` stands instead of the store: the link is kept aside, a fresh store is
// started beside it, and the target is never opened, created or written.
struct LinkedStore {
  const char* name;
  // Called with the test's work folder; it may create the target there before it returns the path.
  std::function<std::filesystem::path(const std::filesystem::path& work)> target;
};

class LinkInsteadOfTheStore : public ::testing::TestWithParam<LinkedStore> {};

TEST_P(LinkInsteadOfTheStore, IsKeptAsideAndItsTargetIsNeverTouched) {
  TempDir work;
  const auto data = work.path() / "data";
  makeStore(data, 96);
  const auto file = data / "lastFrame.sqlite";
  std::filesystem::remove(file);
  const auto target = GetParam().target(work.path());
  std::filesystem::create_symlink(target, file);
  std::error_code ec;
  const bool targetExisted = std::filesystem::exists(target, ec);
  const std::string targetBefore =
      targetExisted && std::filesystem::is_regular_file(target) ? readFile(target) : std::string();
  auto journal = target;
  journal += "-journal";
  const bool journalExisted = std::filesystem::exists(journal, ec);

  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(data, warnings);
    ASSERT_TRUE(store.open("lastFrame"));
    EXPECT_EQ(store.get("gotoLastFrame").kind, StoredValue::Kind::Missing);
    store.put("gotoLastFrame", 243);
  }
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("a symbolic link"), std::string::npos) << warnings.lines[0];
  EXPECT_EQ(std::filesystem::exists(target, ec), targetExisted)
      << "a dangling link is not followed";
  if (targetExisted && std::filesystem::is_regular_file(target)) {
    EXPECT_EQ(readFile(target), targetBefore);
  }
  EXPECT_EQ(std::filesystem::exists(journal, ec), journalExisted) << "no journal beside the target";
  const auto aside = setAsideFiles(data);
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(std::filesystem::read_symlink(aside[0]), target) << "the link is kept as it was";
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
  CollectWarnings after;
  EXPECT_EQ(reopen(data, after).integer, 243);
  EXPECT_TRUE(after.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    StoreFaults, LinkInsteadOfTheStore,
    ::testing::Values(
        LinkedStore{"Dangling", [](const auto& work) { return work / "nowhere.sqlite"; }},
        LinkedStore{"ToAnotherProgramsDatabase",
                    [](const auto& work) {
                      // A real database makes the case count: opened through the link it would
                      // work without an error, and only the comparison of its bytes would show the
                      // write.
                      sqlite3* db = nullptr;
                      sqlite3_open((work / "notes.sqlite").c_str(), &db);
                      sqlite3_exec(db, "CREATE TABLE notes (x); INSERT INTO notes VALUES (1)",
                                   nullptr, nullptr, nullptr);
                      sqlite3_close(db);
                      return work / "notes.sqlite";
                    }},
        LinkedStore{"ToDevNull", [](const auto&) { return std::filesystem::path("/dev/null"); }},
        LinkedStore{"ToDevZero", [](const auto&) { return std::filesystem::path("/dev/zero"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Something that is not a regular file where SQLite keeps a file of the store's: it is kept
// aside, and the store and its checkpoint go on as they were.
struct OddCompanion {
  const char* name;
  // Added to the store's file name, which gives the names SQLite uses for its journal, write-ahead
  // log and shared memory.
  const char* suffix;
  bool link;  // else a folder
};

class OddFileBesideTheStore : public ::testing::TestWithParam<OddCompanion> {};

TEST_P(OddFileBesideTheStore, IsKeptAsideAndTheCheckpointStays) {
  TempDir work;
  const auto data = work.path() / "data";
  makeStore(data, 691);
  const auto target = work.path() / "someone-elses-file";
  writeFile(target, "not a journal");
  auto odd = data / "lastFrame.sqlite";
  odd += GetParam().suffix;
  if (GetParam().link)
    std::filesystem::create_symlink(target, odd);
  else
    std::filesystem::create_directory(odd);

  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(data, warnings);
    ASSERT_TRUE(store.open("lastFrame"));
    EXPECT_EQ(store.get("gotoLastFrame").integer, 691);
    store.put("gotoLastFrame", 909);
  }
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find(odd.string() + " is a"), std::string::npos) << warnings.lines[0];
  EXPECT_EQ(readFile(target), "not a journal");
  const auto aside = setAsideFiles(data);
  ASSERT_EQ(aside.size(), 1U);
  EXPECT_EQ(std::filesystem::is_symlink(aside[0]), GetParam().link);
  CollectWarnings after;
  EXPECT_EQ(reopen(data, after).integer, 909);
  EXPECT_TRUE(after.lines.empty()) << after.lines[0];
}

INSTANTIATE_TEST_SUITE_P(StoreFaults, OddFileBesideTheStore,
                         ::testing::Values(OddCompanion{"JournalLink", "-journal", true},
                                           OddCompanion{"WriteAheadLogLink", "-wal", true},
                                           OddCompanion{"SharedMemoryLink", "-shm", true},
                                           OddCompanion{"JournalFolder", "-journal", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A data folder the store must not be kept in: the run goes on without persistence, with one
// warning, and nothing is made in it.
struct UnsafeFolder {
  const char* name;
  // Words the warning must contain, so that a refusal for a different reason fails the test.
  const char* says;
  // Returns an empty path when the case cannot be set up, and the test is then skipped.
  std::function<std::filesystem::path(const std::filesystem::path& work)> make;
};

class UnsafeDataFolder : public ::testing::TestWithParam<UnsafeFolder> {};

TEST_P(UnsafeDataFolder, IsRefusedWithOneWarning) {
  TempDir work;
  const auto folder = GetParam().make(work.path());
  if (folder.empty()) GTEST_SKIP() << "needs root to give a folder to another user";
  CollectWarnings warnings;
  SqliteCheckpointStore store(folder, warnings);
  EXPECT_FALSE(store.open("lastFrame"));
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("will not be kept"), std::string::npos) << warnings.lines[0];
  EXPECT_NE(warnings.lines[0].find(GetParam().says), std::string::npos) << warnings.lines[0];
  // After a failed open a save must do nothing; the next line would find a file made by it.
  store.put("gotoLastFrame", 96);
  // canonical resolves the link case to the real folder, so that is where the check looks.
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::canonical(folder)));
}

// The mode is set in a separate step because the umask cuts the one a new folder gets: under 022,
// a wanted 0777 would end up as 0755.
std::filesystem::path folderWithMode(const std::filesystem::path& work, mode_t mode) {
  const auto folder = work / "data";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), mode);
  return folder;
}

INSTANTIATE_TEST_SUITE_P(
    StoreFaults, UnsafeDataFolder,
    ::testing::Values(UnsafeFolder{"WritableByOthers", "can be written by other users",
                                   [](const auto& work) { return folderWithMode(work, 0777); }},
                      UnsafeFolder{"WritableByTheGroup", "can be written by other users",
                                   [](const auto& work) { return folderWithMode(work, 0770); }},
                      UnsafeFolder{"StickyAndWritableByAll", "can be written by other users",
                                   [](const auto& work) { return folderWithMode(work, 01777); }},
                      UnsafeFolder{"OwnedByAnotherUser", "belongs to another user",
                                   [](const auto& work) {
                                     // Giving a folder away needs root. Other users get the empty
                                     // path, which skips the case.
                                     if (::geteuid() != 0) return std::filesystem::path();
                                     // The mode is private, which leaves the owner as the only
                                     // reason to refuse.
                                     const auto folder = folderWithMode(work, 0700);
                                     return ::chown(folder.c_str(), 65534, 65534) == 0
                                                ? folder
                                                : std::filesystem::path();
                                   }},
                      UnsafeFolder{"ALinkToAPrivateFolder", "is a symbolic link",
                                   [](const auto& work) {
                                     // The folder behind the link would be accepted by itself, so
                                     // the refusal can only come from the link.
                                     folderWithMode(work, 0700);
                                     std::filesystem::create_directory_symlink(work / "data",
                                                                               work / "link");
                                     return work / "link";
                                   }}),
    [](const auto& info) { return std::string(info.param.name); });

// A VFS over the default one whose writes fail as on a full disk while `full` is set.
std::atomic<bool> full{false};
// The wrapped default VFS, set before the suite's first test; fullOpen needs it.
sqlite3_vfs* realVfs = nullptr;

// SQLite allocates this block and passes it around as a sqlite3_file, so base must stay the first
// member for the casts to hold. The real file lives in a block of its own, which the wrapper
// allocates and frees.
struct FullFile {
  sqlite3_file base;
  sqlite3_file* real;
};

// The flag is read on each write, so setting it also affects files that are already open.
int fullWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
  if (full) return SQLITE_FULL;
  auto* real = reinterpret_cast<FullFile*>(f)->real;
  return real->pMethods->xWrite(real, data, n, at);
}

sqlite3_io_methods fullMethods;

int fullOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  auto* wrapped = reinterpret_cast<FullFile*>(f);
  wrapped->real = static_cast<sqlite3_file*>(sqlite3_malloc(realVfs->szOsFile));
  // Zeroed so that pMethods reads as null if the real open gives up before setting it.
  std::memset(wrapped->real, 0, static_cast<std::size_t>(realVfs->szOsFile));
  const int rc = realVfs->xOpen(realVfs, name, wrapped->real, flags, outFlags);
  if (rc != SQLITE_OK || !wrapped->real->pMethods) {
    sqlite3_free(wrapped->real);
    // A null pMethods tells SQLite that there is nothing to close. xClose will not run for this
    // file, so the inner block is freed here.
    wrapped->base.pMethods = nullptr;
    return rc;
  }
  // Forward everything to the real file, except writes.
  static const sqlite3_io_methods* forwarded = nullptr;
  // The table is filled at the first successful open and shared by later files. That works because
  // each forwarder looks up the methods of its own file's real part.
  if (!forwarded) {
    forwarded = wrapped->real->pMethods;
    fullMethods = *forwarded;
    // Version 1 tells SQLite that the shared-memory and memory-mapping methods are absent. Their
    // copied pointers would otherwise be called with the wrapper in place of the real file.
    fullMethods.iVersion = 1;
    fullMethods.xWrite = fullWrite;
    // The real file is closed before its block is freed. The wrapper's own memory belongs to
    // SQLite.
    fullMethods.xClose = [](sqlite3_file* file) {
      auto* self = reinterpret_cast<FullFile*>(file);
      const int result = self->real->pMethods->xClose(self->real);
      sqlite3_free(self->real);
      return result;
    };
// A lambda without captures converts to the function pointer type of the field it is assigned to,
// so one macro fits methods with different arguments.
#define FORWARD(method, ...)                                  \
  fullMethods.method = [](sqlite3_file* file, auto... args) { \
    auto* real = reinterpret_cast<FullFile*>(file)->real;     \
    return real->pMethods->method(real, args...);             \
  }
    FORWARD(xRead);
    FORWARD(xTruncate);
    FORWARD(xSync);
    FORWARD(xFileSize);
    FORWARD(xLock);
    FORWARD(xUnlock);
    FORWARD(xCheckReservedLock);
    FORWARD(xFileControl);
#undef FORWARD
    fullMethods.xSectorSize = [](sqlite3_file* file) {
      auto* real = reinterpret_cast<FullFile*>(file)->real;
      return real->pMethods->xSectorSize(real);
    };
    fullMethods.xDeviceCharacteristics = [](sqlite3_file* file) {
      auto* real = reinterpret_cast<FullFile*>(file)->real;
      return real->pMethods->xDeviceCharacteristics(real);
    };
  }
  wrapped->base.pMethods = &fullMethods;
  return SQLITE_OK;
}

class FullDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    realVfs = sqlite3_vfs_find(nullptr);
    // Static because SQLite keeps the pointer after registration. Starting from a copy leaves
    // deleting, path handling and the rest to the default's own functions.
    static sqlite3_vfs vfs = *realVfs;
    vfs.zName = "full-disk";
    // SQLite allocates this many bytes for each file, so it must be the wrapper's size and not the
    // real file's.
    vfs.szOsFile = static_cast<int>(sizeof(FullFile));
    vfs.xOpen = fullOpen;
    // As the default it is used by connections that name no VFS, so the store needs no change to
    // be tested.
    sqlite3_vfs_register(&vfs, /*makeDflt=*/1);
  }
  // Gives later suites the ordinary VFS again. The wrapper stays registered, just not as the
  // default.
  static void TearDownTestSuite() { sqlite3_vfs_register(realVfs, 1); }
  // Clears the flag even when a failed ASSERT left the test early, so the next test starts with a
  // working disk.
  void TearDown() override { full = false; }
};

TEST_F(FullDisk, ASaveThatCannotBeWrittenWarnsOnceAndKeepsTheLastCheckpoint) {
  TempDir dir;
  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(dir.path(), warnings);
    ASSERT_TRUE(store.open("lastFrame"));
    store.put("gotoLastFrame", 909);
    // The disk fills up while the store is open and already holds 909.
    full = true;
    store.put("gotoLastFrame", 1163);
    store.put("gotoLastFrame", 1215);
    // Cleared before the store closes, so closing and the later reopening meet a working disk.
    full = false;
  }
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("cannot save"), std::string::npos) << warnings.lines[0];
  CollectWarnings after;
  // Neither 1163 nor 1215 was written, and the failed attempts must not have damaged 909.
  EXPECT_EQ(reopen(dir.path(), after).integer, 909);
  EXPECT_TRUE(after.lines.empty());
}

TEST_F(FullDisk, AStoreThatCannotBeCreatedLeavesTheRunWithoutPersistence) {
  TempDir dir;
  CollectWarnings warnings;
  // Set before the store exists, so its very first write fails.
  full = true;
  SqliteCheckpointStore store(dir.path(), warnings);
  EXPECT_FALSE(store.open("lastFrame"));
  EXPECT_EQ(warnings.lines.size(), 1U);
  // A save after the failed open is dropped without adding to the one warning.
  store.put("gotoLastFrame", 96);
  EXPECT_EQ(warnings.lines.size(), 1U);
}

struct AppRun {
  // Stays -1 when the program could not be started or was ended by a signal.
  int status = -1;
  std::string out, err;
};

// Runs the real binary on a fixture, optionally as an unprivileged user (root ignores modes).
AppRun runApp(const std::filesystem::path& work, const std::vector<std::string>& extra,
              const std::string& script, bool asNobody) {
  writeFile(work / "in.txt", script);
  std::vector<std::string> args;
  if (asNobody) args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  args.push_back(SCHOOL_STORY_BINARY);
  args.insert(args.end(), extra.begin(), extra.end());
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, (work / "in.txt").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, (work / "out.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (work / "err.txt").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  AppRun run;
  if (const pid_t pid = spawnProgram(args, &files); pid > 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&files);
  run.out = readFile(work / "out.txt");
  run.err = readFile(work / "err.txt");
  return run;
}

// The store in a folder the user can only read, kept with a rollback journal or, as another
// program may have left it, in write-ahead mode.
class ReadOnlyDataFolder : public ::testing::TestWithParam<bool> {};

TEST_P(ReadOnlyDataFolder, StillResumesAndTheStoryRunsWithOneWarning) {
  const bool root = ::geteuid() == 0;
  if (root && !std::filesystem::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv";
  TempDir work;
  std::filesystem::permissions(work.path(), std::filesystem::perms::all);
  const auto data = work.path() / "data";
  makeStore(data, 5);
  const auto file = data / "lastFrame.sqlite";
  if (GetParam()) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(readFile(file)[18], 2) << "the file is in write-ahead mode";
  }
  if (root) {
    ASSERT_EQ(::chown(data.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  }
  ::chmod(file.c_str(), 0400);
  ::chmod(data.c_str(), 0500);
  const std::string before = readFile(file);

  const auto run = runApp(work.path(),
                          {"--headless", "--scenes", std::string(STORY_FIXTURES) + "/saver",
                           "--data-dir", data.string()},
                          "state\ntap a\nstate\n", root);
  ::chmod(data.c_str(), 0700);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(containsLines(run.out, "state 5 held\nenter 3\nsave 3\nstate 3 held"))
      << run.out << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(readFile(file), before) << "the store is untouched";
}

// false keeps the rollback journal and true switches the file to write-ahead mode first.
INSTANTIATE_TEST_SUITE_P(StoreFaults, ReadOnlyDataFolder, ::testing::Bool(), [](const auto& info) {
  return info.param ? "InWriteAheadMode" : "WithARollbackJournal";
});

}  // namespace
}  // namespace story::testing
