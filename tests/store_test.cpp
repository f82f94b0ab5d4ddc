// The SQLite checkpoint store on real files: persistence, privacy, and files that are not ours.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>

#include "hosts/posix/sqlite_store.h"
#include "test_support.h"

// In the helpers' own namespace: the store tests use most of them.
namespace story::testing {
namespace {

TEST(SqliteStoreTest, ASavedCheckpointSurvivesClosingAndReopening) {
  TempDir dir;
  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(dir.path(), warnings);
    ASSERT_TRUE(store.open("lastFrame"));
    EXPECT_EQ(store.get("gotoLastFrame").kind, StoredValue::Kind::Missing);
    store.put("gotoLastFrame", 96);
    // Same key as the put before, so this one has to replace 96 rather than be refused or kept
    // beside it.
    store.put("gotoLastFrame", 243);
  }
  // The first store was destroyed at the end of its block, so the value read here has to come from
  // the file.
  SqliteCheckpointStore again(dir.path(), warnings);
  ASSERT_TRUE(again.open("lastFrame"));
  const StoredValue value = again.get("gotoLastFrame");
  EXPECT_EQ(value.kind, StoredValue::Kind::Integer);
  EXPECT_EQ(value.integer, 243);
  EXPECT_TRUE(warnings.lines.empty());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "lastFrame.sqlite"));
}

TEST(SqliteStoreTest, FolderAndFileArePrivateToTheUser) {
  TempDir dir;
  CollectWarnings warnings;
  // Neither "share" nor the folder below it exists yet, so open has to create both levels.
  const auto folder = dir.path() / "share" / "school-story";
  SqliteCheckpointStore store(folder, warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  store.put("gotoLastFrame", 96);
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions: 0700 gives the owner
  // full use of the folder and everyone else nothing.
  EXPECT_EQ(st.st_mode & 0777, 0700U);
  ASSERT_EQ(::stat((folder / "lastFrame.sqlite").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST(SqliteStoreTest, AFileThatIsNotADatabaseIsKeptAsideWithItsJournalAndAFreshStoreStarts) {
  TempDir dir;
  CollectWarnings warnings;
  // A run of 'x' lacks the header that starts every SQLite database, so SQLite reports the file as
  // not a database.
  const std::string garbage(4096, 'x');
  writeFile(dir.path() / "lastFrame.sqlite", garbage);
  // SQLite looks for a rollback journal under exactly this name. Left behind, it would sit beside
  // the fresh database as if it belonged to it, so it has to move with the old file.
  writeFile(dir.path() / "lastFrame.sqlite-journal", "stale journal");

  SqliteCheckpointStore store(dir.path(), warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("kept it as"), std::string::npos) << warnings.lines[0];
  EXPECT_EQ(store.get("gotoLastFrame").kind, StoredValue::Kind::Missing);
  store.put("gotoLastFrame", 335);
  EXPECT_EQ(store.get("gotoLastFrame").integer, 335);

  const auto aside = setAsideFiles(dir.path());
  ASSERT_EQ(aside.size(), 2U) << "the database and its journal are both kept";
  EXPECT_EQ(readFile(aside[0]), garbage);
  EXPECT_EQ(readFile(aside[1]), "stale journal");
}

TEST(SqliteStoreTest, ADatabaseOfAnotherLayoutIsKeptAside) {
  TempDir dir;
  CollectWarnings warnings;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "lastFrame.sqlite").c_str(), &db), SQLITE_OK);
  // A valid database whose table has the expected name but other columns, so finding a table
  // called entries is not enough to accept the file.
  sqlite3_exec(
      db, "CREATE TABLE entries (name TEXT, amount INTEGER); INSERT INTO entries VALUES ('a', 1)",
      nullptr, nullptr, nullptr);
  sqlite3_close(db);

  SqliteCheckpointStore store(dir.path(), warnings);
  ASSERT_TRUE(store.open("lastFrame"));
  EXPECT_EQ(warnings.lines.size(), 1U);
  EXPECT_EQ(setAsideFiles(dir.path()).size(), 1U);
  store.put("gotoLastFrame", 96);
  EXPECT_EQ(store.get("gotoLastFrame").integer, 96);
}

// A store made by hand (or by another version) with the value column declared `type`: only a
// column that gives a whole number back as one is kept as the store.
struct ValueColumn {
  // Spliced into CREATE TABLE after "value ", and looked for word for word in the warning. An
  // empty string leaves the column without a declared type.
  const char* type;
  // Follows SQLite's column affinity for the inserted 243: TEXT and VARCHAR(10) store it as '243'
  // and REAL gives back 243.0, while INTEGER, NUMERIC and an undeclared column keep the integer.
  bool keepsNumbers;
};

class DeclaredValueColumn : public ::testing::TestWithParam<ValueColumn> {};

TEST_P(DeclaredValueColumn, IsKeptOnlyWhenItGivesTheFrameNumberBack) {
  TempDir dir;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "lastFrame.sqlite").c_str(), &db), SQLITE_OK);
  const std::string make =
      std::string("CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, value ") + GetParam().type +
      "); INSERT INTO entries VALUES ('gotoLastFrame', 243)";
  ASSERT_EQ(sqlite3_exec(db, make.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  CollectWarnings warnings;
  {
    SqliteCheckpointStore store(dir.path(), warnings);
    ASSERT_TRUE(store.open("lastFrame"));
    const StoredValue value = store.get("gotoLastFrame");
    if (GetParam().keepsNumbers) {
      EXPECT_EQ(value.kind, StoredValue::Kind::Integer);
      EXPECT_EQ(value.integer, 243);
      // The streamed lines[0] is evaluated only if the assertion fails, so an empty list is never
      // indexed.
      EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
      EXPECT_TRUE(setAsideFiles(dir.path()).empty());
    } else {
      EXPECT_EQ(value.kind, StoredValue::Kind::Missing) << "a fresh store";
      ASSERT_EQ(warnings.lines.size(), 1U);
      EXPECT_NE(warnings.lines[0].find(std::string("declared ") + GetParam().type),
                std::string::npos)
          << warnings.lines[0];
      EXPECT_EQ(setAsideFiles(dir.path()).size(), 1U);
    }
    // Runs for both outcomes: it overwrites 243 in a kept store and writes the first entry of a
    // fresh one.
    store.put("gotoLastFrame", 335);
  }
  // A separate collector, since the first may hold the set-aside warning. Staying empty shows that
  // the replacement store is accepted on the next open.
  CollectWarnings after;
  SqliteCheckpointStore again(dir.path(), after);
  ASSERT_TRUE(again.open("lastFrame"));
  const StoredValue value = again.get("gotoLastFrame");
  EXPECT_EQ(value.kind, StoredValue::Kind::Integer) << "the next launch resumes";
  EXPECT_EQ(value.integer, 335);
  EXPECT_TRUE(after.lines.empty()) << after.lines[0];
}

INSTANTIATE_TEST_SUITE_P(SqliteStore, DeclaredValueColumn,
                         ::testing::Values(ValueColumn{"TEXT", false},
                                           ValueColumn{"VARCHAR(10)", false},
                                           ValueColumn{"REAL", false}, ValueColumn{"INTEGER", true},
                                           ValueColumn{"", true}, ValueColumn{"NUMERIC", true}),
                         [](const auto& info) {
                           const std::string type = info.param.type;
                           // Test names must be non-empty and free of punctuation, so "" becomes
                           // Undeclared and VARCHAR(10) is cut to VARCHAR. Without a '(' find
                           // gives npos and substr keeps the whole type.
                           if (type.empty()) return std::string("Undeclared");
                           return type.substr(0, type.find('('));
                         });

TEST(SqliteStoreTest, AFolderThatCannotBeMadeLeavesTheRunWithoutPersistence) {
  TempDir dir;
  CollectWarnings warnings;
  // A regular file occupies the folder's path, so no directory can be made there.
  writeFile(dir.path() / "occupied", "a file where the folder should be");
  SqliteCheckpointStore store(dir.path() / "occupied", warnings);
  EXPECT_FALSE(store.open("lastFrame"));
  ASSERT_EQ(warnings.lines.size(), 1U);
  EXPECT_NE(warnings.lines[0].find("will not be kept"), std::string::npos);
  store.put("gotoLastFrame", 96);  // harmless
  // After the failed open, the 96 just put is not even remembered in memory.
  EXPECT_EQ(store.get("gotoLastFrame").kind, StoredValue::Kind::Missing);
}

}  // namespace
}  // namespace story::testing
