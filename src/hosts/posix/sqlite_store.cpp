// Opening, reading and writing the checkpoint database. A file that is not a database of ours
// is renamed aside (never deleted) together with its journal, and a fresh store is started.
#include "hosts/posix/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

namespace story {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value)";
constexpr const char* kSelect = "SELECT value FROM entries WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO entries (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
// Files SQLite may keep beside the database; a stale hot journal must travel with its database,
// or SQLite would roll it back into the fresh one.
constexpr const char* kCompanions[] = {"-journal", "-wal", "-shm"};

// Checked before SQLite sees the file: for a file that is plainly no database, SQLite would
// otherwise decide on its own what to do with a journal lying beside it.
bool looksLikeDatabase(const std::filesystem::path& file) {
  static constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with its terminating zero
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0) return true;  // missing or empty: SQLite starts a fresh database
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // unreadable for another reason: let the open report it
  char head[sizeof kHeader] = {};
  const ssize_t got = ::read(fd, head, sizeof head);
  ::close(fd);
  return got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

// Empty when SQLite's quick check finds the database sound, else its first complaint.
std::string quickCheck(sqlite3* db) {
  sqlite3_stmt* check = nullptr;
  std::string problem;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &check, nullptr) != SQLITE_OK) {
    problem = sqlite3_errmsg(db);
  } else if (sqlite3_step(check) != SQLITE_ROW) {
    problem = sqlite3_errmsg(db);
  } else if (const auto* text = sqlite3_column_text(check, 0);
             !text || std::string_view(reinterpret_cast<const char*>(text)) != "ok") {
    problem = text ? reinterpret_cast<const char*>(text) : "no answer";
  }
  sqlite3_finalize(check);
  return problem;
}

bool isUnreadable(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Creates each missing folder on the way with mode 0700: the store is private to the user.
bool makePrivateFolders(const std::filesystem::path& folder, std::string* why) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "cannot create " + partial.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = folder.string() + " is not a folder";
    return false;
  }
  return true;
}

}  // namespace

SqliteCheckpointStore::SqliteCheckpointStore(std::filesystem::path folder, Warnings& warnings)
    : folder_(std::move(folder)), warnings_(warnings) {}

SqliteCheckpointStore::~SqliteCheckpointStore() {
  close();
}

void SqliteCheckpointStore::close() {
  sqlite3_finalize(select_);
  sqlite3_finalize(upsert_);
  sqlite3_close(db_);
  select_ = upsert_ = nullptr;
  db_ = nullptr;
}

bool SqliteCheckpointStore::open(std::string_view name) {
  close();
  putFailureWarned_ = false;
  const auto noPersistence = [&](const std::string& why) {
    warnings_.warn("progress will not be kept this run: " + why);
    return false;
  };
  if (folder_.empty()) return noPersistence("no data folder (set HOME or use --data-dir)");
  std::string why;
  if (!makePrivateFolders(folder_, &why)) return noPersistence(why);
  file_ = folder_ / (std::string(name) + ".sqlite");

  switch (openFile(&why)) {
    case OpenResult::Ok:
      return true;
    case OpenResult::Failed:
      return noPersistence(why);
    case OpenResult::Unreadable:
      break;
  }
  close();
  if (!setAside()) return noPersistence(why + "; and it could not be renamed aside");
  std::string again;
  if (openFile(&again) != OpenResult::Ok) return noPersistence(again);
  return true;
}

SqliteCheckpointStore::OpenResult SqliteCheckpointStore::openFile(std::string* why) {
  // Create the file ourselves so it is private from the start; SQLite gives its journal the
  // same mode.
  const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);

  if (!looksLikeDatabase(file_)) {
    *why = file_.string() + ": not a database";
    return OpenResult::Unreadable;
  }
  int rc =
      sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  const auto fail = [&](int code, const char* what) {
    *why = file_.string() + ": " + what + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code));
    return isUnreadable(code) ? OpenResult::Unreadable : OpenResult::Failed;
  };
  if (rc != SQLITE_OK) return fail(rc, "cannot open");
  sqlite3_extended_result_codes(db_, 1);
  if ((rc = sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail(rc, "cannot set synchronous writes");
  // Reading the schema is what finds out that a file is not a database.
  if ((rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK) {
    if ((rc & 0xFF) == SQLITE_READONLY) {
      // A read-only store can still be read; a put will warn.
    } else {
      return fail(rc, "not a readable database");
    }
  }
  // A torn file (cut short by a power loss, say) can look fine until a page is read; the store
  // is a few pages, so checking all of them costs nothing.
  if (std::string problem = quickCheck(db_); !problem.empty()) {
    *why = file_.string() + ": damaged: " + problem;
    return OpenResult::Unreadable;
  }
  if ((rc = sqlite3_prepare_v2(db_, kSelect, -1, &select_, nullptr)) != SQLITE_OK) {
    // A database of another layout: keep it, but not as our store.
    *why = file_.string() + ": not a checkpoint store: " + sqlite3_errmsg(db_);
    return OpenResult::Unreadable;
  }
  if ((rc = sqlite3_prepare_v2(db_, kUpsert, -1, &upsert_, nullptr)) != SQLITE_OK) {
    *why = file_.string() + ": not a checkpoint store: " + sqlite3_errmsg(db_);
    return OpenResult::Unreadable;
  }
  return OpenResult::Ok;
}

bool SqliteCheckpointStore::setAside() {
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  std::filesystem::path aside;
  for (int n = 0; n < 1000; ++n) {
    aside = file_;
    aside += ".unreadable-" + stamp + (n ? "-" + std::to_string(n) : "");
    std::error_code ec;
    if (!std::filesystem::exists(aside, ec)) break;
  }
  std::error_code ec;
  std::filesystem::rename(file_, aside, ec);
  if (ec) return false;
  for (const char* suffix : kCompanions) {
    std::filesystem::path from = file_, to = aside;
    from += suffix;
    to += suffix;
    std::error_code ignored;
    if (std::filesystem::exists(from, ignored)) std::filesystem::rename(from, to, ignored);
  }
  warnings_.warn(file_.string() + " was not a readable checkpoint store; kept it as " +
                 aside.string() + " and started a fresh one");
  return true;
}

StoredValue SqliteCheckpointStore::get(std::string_view key) {
  StoredValue value;
  if (!select_) return value;
  sqlite3_reset(select_);
  sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  const int rc = sqlite3_step(select_);
  if (rc == SQLITE_ROW) {
    switch (sqlite3_column_type(select_, 0)) {
      case SQLITE_NULL:
        value.kind = StoredValue::Kind::Null;
        break;
      case SQLITE_INTEGER:
        value.kind = StoredValue::Kind::Integer;
        value.integer = sqlite3_column_int64(select_, 0);
        break;
      default:
        value.kind = StoredValue::Kind::Other;
        break;
    }
  } else if (rc != SQLITE_DONE) {
    warnings_.warn(file_.string() + ": cannot read the checkpoint: " + sqlite3_errmsg(db_));
  }
  sqlite3_reset(select_);
  return value;
}

void SqliteCheckpointStore::put(std::string_view key, std::int64_t value) {
  if (!upsert_) return;
  sqlite3_reset(upsert_);
  sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(upsert_, 2, value);
  // Autocommit: the statement is its own transaction, synced to disk before step returns.
  const int rc = sqlite3_step(upsert_);
  if (rc != SQLITE_DONE && !putFailureWarned_) {
    putFailureWarned_ = true;
    warnings_.warn(file_.string() + ": cannot save the checkpoint: " + sqlite3_errmsg(db_));
  }
  sqlite3_reset(upsert_);
}

}  // namespace story
