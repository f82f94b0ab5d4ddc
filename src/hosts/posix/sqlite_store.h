// The checkpoint store on SQLite: the store NAME is the database NAME.sqlite in the data folder,
// holding one table of keys and values. Each put is one committed, fully synced transaction.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "shell/app_services.h"
#include "shell/checkpoint_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace story {

struct FileState;

// Other processes may use the same file at the same time; within one process, keep one store
// open on it at a time, since the locks SQLite and this class take are the process's.
class SqliteCheckpointStore final : public CheckpointStore {
 public:
  // An empty folder means there is nowhere to keep progress: open() warns and fails.
  SqliteCheckpointStore(std::filesystem::path folder, Warnings& warnings);
  ~SqliteCheckpointStore() override;
  SqliteCheckpointStore(const SqliteCheckpointStore&) = delete;
  SqliteCheckpointStore& operator=(const SqliteCheckpointStore&) = delete;

  bool open(std::string_view name) override;
  StoredValue get(std::string_view key) override;
  void put(std::string_view key, std::int64_t value) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  // One try at opening: Again when something was set aside or the file changed under it.
  enum class Step { Ok, Again, Failed };
  Step tryOpen(std::string* why);
  Step openWithSqlite(const FileState& before, bool immutable, std::string* why);
  Step setAside(const FileState& before, const std::string& reason, std::string* why);
  Step setAsideOdd(const std::filesystem::path& path, const std::string& reason,
                   const FileState* database, std::string* why);
  // Runs `move` while this process holds what moving a file aside needs: the data folder's lock,
  // so that no two of our instances move one file twice, and with `database`, SQLite's exclusive
  // lock on the store, which must still be the file that was judged, unchanged since (else
  // Again). Failed, with `what` and why it was left alone, when a lock cannot be had.
  Step whileHeldForMove(const FileState* database, const std::string& what, std::string* why,
                        const std::function<Step()>& move);
  Step moveAside(const std::filesystem::path& path, const std::string& what, bool withCompanions,
                 std::string* why);
  void close();

  std::filesystem::path folder_;
  std::filesystem::path file_;
  Warnings& warnings_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* upsert_ = nullptr;
  bool putFailureWarned_ = false;
};

}  // namespace story
