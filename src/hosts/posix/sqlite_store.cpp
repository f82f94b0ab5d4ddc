// Opening, reading and writing the checkpoint database. The store is shared with whatever else
// may open it (a second instance of the app, a backup tool, the sqlite3 shell): a file another
// program holds is waited for, never judged. A file that a check actually read and found not to be
// a store of ours is renamed aside (never deleted) together with the files SQLite keeps beside it,
// and only while this process holds it exclusively, the way SQLite itself locks a database.
#include "hosts/posix/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "hosts/posix/data_folder.h"

namespace story {

// The part of a file that tells whether it changed between two looks at it.
struct FileState {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  std::string head;  // SQLite's 100-byte header, or as much of it as the file has

  bool sameAs(const FileState& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec &&
           head == other.head;
  }
};

namespace {

// How long another program may hold the store before a read or a save gives up.
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, value)";
constexpr const char* kSelect = "SELECT value FROM entries WHERE key = ?1";
constexpr const char* kUpsert =
    "INSERT INTO entries (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
// Files SQLite may keep beside the database; a stale hot journal must travel with its database,
// or SQLite would roll it back into the fresh one.
struct Companion {
  const char* suffix;
  const char* what;
};
constexpr Companion kCompanions[] = {
    {"-journal", "rollback journal"}, {"-wal", "write-ahead log"}, {"-shm", "shared-memory index"}};

// SQLite's locks on unix are fcntl locks on bytes past any real content: the pending byte, the
// reserved byte and 510 shared bytes. A read lock on the shared bytes is SQLite's shared lock (no
// one may be writing); a write lock on all of them is its exclusive lock (no one else in at all).
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool setLock(int fd, short type, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

enum class Lock { Held, Busy, Error };

// Tries for a lock until the busy timeout runs out, as SQLite's own busy handler would.
template <class TryOnce>
Lock waitFor(TryOnce tryOnce) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    if (tryOnce()) return Lock::Held;
    if (errno != EAGAIN && errno != EACCES && errno != EWOULDBLOCK) return Lock::Error;
    if (std::chrono::steady_clock::now() >= deadline) return Lock::Busy;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Lock lockShared(int fd) {
  return waitFor([fd] {
    // Through the pending byte, as SQLite does, so that a writer waiting for readers is not
    // starved by a new one.
    if (!setLock(fd, F_RDLCK, kPendingByte, 1)) return false;
    const bool held = setLock(fd, F_RDLCK, kSharedFirst, kSharedSize);
    const int error = errno;
    setLock(fd, F_UNLCK, kPendingByte, 1);
    errno = error;
    return held;
  });
}

Lock lockExclusive(int fd) {
  return waitFor([fd] {
    return setLock(fd, F_WRLCK, kPendingByte, kSharedFirst + kSharedSize - kPendingByte);
  });
}

// Our own instances take this before moving anything aside, so that two of them never move one
// file twice (the second would move the first one's fresh store).
Lock lockFolder(int fd) {
  return waitFor([fd] { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; });
}

bool stateOf(int fd, FileState* state) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  state->device = st.st_dev;
  state->inode = st.st_ino;
  state->size = st.st_size;
  state->modified = st.st_mtim;
  state->changed = st.st_ctim;
  char head[100];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 0) return false;
  state->head.assign(head, static_cast<std::size_t>(got));
  return true;
}

// Decided before SQLite sees the file: for a file that is plainly no database, SQLite would
// otherwise decide on its own what to do with a journal lying beside it.
bool looksLikeDatabase(const FileState& state) {
  static constexpr char kHeader[] = "SQLite format 3";  // 16 bytes with its terminating zero
  if (state.size == 0) return true;                     // SQLite starts a fresh database
  return state.head.size() >= sizeof kHeader &&
         std::memcmp(state.head.data(), kHeader, sizeof kHeader) == 0;
}

// The header's read and write versions are 2 in write-ahead mode.
bool inWriteAheadMode(const FileState& state) {
  return state.head.size() >= 20 && (state.head[18] == 2 || state.head[19] == 2);
}

std::string describe(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "not a regular file";
}

// Renames without ever replacing what is already at `to`.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

enum class Judgement { Unreadable, Busy, Failed };

// Only a check that ran and found the file not a database, or damaged, says it is unreadable.
Judgement judge(int code) {
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Judgement::Unreadable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Judgement::Busy;
    default:
      return Judgement::Failed;
  }
}

using Rows = std::vector<std::vector<std::string>>;

int query(sqlite3* db, const char* sql, Rows* rows) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  while (rc == SQLITE_OK && (rc = sqlite3_step(statement)) == SQLITE_ROW) {
    auto& row = rows->emplace_back();
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const auto* text = sqlite3_column_text(statement, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rc = SQLITE_OK;
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// What a column declared `type` turns a whole number into, by SQLite's affinity rules; empty when
// it keeps it a whole number (INTEGER, NUMERIC and no affinity do).
std::string numberBecomes(const std::string& type) {
  const std::string t = upper(type);
  const auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
  if (has("INT")) return "";
  if (has("CHAR") || has("CLOB") || has("TEXT")) return "text";
  if (has("BLOB") || t.empty()) return "";
  if (has("REAL") || has("FLOA") || has("DOUB")) return "a real number";
  return "";
}

// A file: URI for SQLite, for opening a file with parameters.
std::string fileUri(const std::filesystem::path& file) {
  std::string uri = "file:";
  for (const unsigned char c : file.string()) {
    if (std::isalnum(c) || std::strchr("/._-~", c)) {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri;
}

constexpr const char* kBusyNote = "another program holds it and did not let go within 5 s";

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
  std::filesystem::path folder;
  if (!preparePrivateFolder(folder_, &folder, &why)) return noPersistence(why);
  // With every link on the way resolved, SQLite can refuse to follow any link at all.
  file_ = folder / (std::string(name) + ".sqlite");

  // Each try that sets something aside, or finds the file changed under it, starts again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    switch (tryOpen(&why)) {
      case Step::Ok:
        return true;
      case Step::Failed:
        close();
        return noPersistence(why);
      case Step::Again:
        close();
        break;
    }
  }
  return noPersistence(file_.string() + " kept changing while it was being opened");
}

SqliteCheckpointStore::Step SqliteCheckpointStore::tryOpen(std::string* why) {
  struct stat st {};
  if (::lstat(file_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return setAsideOdd(file_, describe(st) + ", not a checkpoint store", nullptr, why);

  // Created here so it is private from the start; SQLite gives its journal the same mode.
  Descriptor fd(
      ::open(file_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
  const int createError = errno;
  if (!fd.ok() && (errno == EACCES || errno == EPERM || errno == EROFS))
    fd.reset(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ELOOP) return Step::Again;  // a link appeared since the look above
    *why = "cannot create " + file_.string() + ": " +
           std::strerror(errno == ENOENT ? createError : errno);
    return Step::Failed;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Step::Again;

  // Looked at under SQLite's shared lock, so that no save is half-written while it is read.
  switch (lockShared(fd.get())) {
    case Lock::Held:
      break;
    case Lock::Busy:
      *why = file_.string() + " cannot be read: " + kBusyNote;
      return Step::Failed;
    case Lock::Error:
      *why = "cannot lock " + file_.string() + ": " + std::strerror(errno);
      return Step::Failed;
  }
  FileState before;
  const bool looked = stateOf(fd.get(), &before);
  const int lookError = errno;
  // Closed before SQLite opens the file: closing it while SQLite has the file open would drop
  // SQLite's locks along with ours.
  fd.reset();
  if (!looked) {
    *why = "cannot read " + file_.string() + ": " + std::strerror(lookError);
    return Step::Failed;
  }
  if (!looksLikeDatabase(before)) return setAside(before, "not a database", why);

  for (const Companion& companion : kCompanions) {
    std::filesystem::path path = file_;
    path += companion.suffix;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return setAsideOdd(path, describe(st) + " where SQLite keeps the store's " + companion.what,
                         &before, why);
  }
  return openWithSqlite(before, /*immutable=*/false, why);
}

SqliteCheckpointStore::Step SqliteCheckpointStore::openWithSqlite(const FileState& before,
                                                                  bool immutable,
                                                                  std::string* why) {
  const std::string name = immutable ? fileUri(file_) + "?immutable=1" : file_.string();
  const int flags = SQLITE_OPEN_NOFOLLOW |
                    (immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE);
  int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
  const auto fail = [&](int code, const char* what) {
    const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    close();
    if (!immutable && inWriteAheadMode(before) &&
        ((code & 0xFF) == SQLITE_READONLY || (code & 0xFF) == SQLITE_CANTOPEN)) {
      // In write-ahead mode SQLite needs to make its index beside the database; where the user
      // cannot write, the store can still be read as a file nobody changes.
      return openWithSqlite(before, /*immutable=*/true, why);
    }
    switch (judge(code)) {
      case Judgement::Unreadable:
        return setAside(before, std::string(what) + ": " + message, why);
      case Judgement::Busy:
        *why = file_.string() + ": " + what + ": " + kBusyNote + " (" + message + ")";
        return Step::Failed;
      case Judgement::Failed:
        break;
    }
    struct stat st {};
    if (::lstat(file_.c_str(), &st) != 0 && errno == ENOENT) return Step::Again;
    *why = file_.string() + ": " + what + ": " + message;
    return Step::Failed;
  };
  if (rc != SQLITE_OK) return fail(rc, "cannot open");
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if ((rc = sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail(rc, "cannot set synchronous writes");

  // One read transaction for every check, so that they all see one state of the file.
  if ((rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail(rc, "cannot read");
  // A torn file (cut short by a power loss, say) can look fine until a page is read; the store
  // is a few pages, so checking all of them costs nothing.
  Rows check;
  if ((rc = query(db_, "PRAGMA quick_check(1)", &check)) != SQLITE_OK)
    return fail(rc, "cannot read");
  if (check.empty() || check[0].empty() || check[0][0] != "ok") {
    close();
    return setAside(before, "damaged: " + (check.empty() ? "no answer" : check[0][0]), why);
  }
  Rows columns, tables;
  if ((rc = query(db_, "SELECT name, type FROM pragma_table_info('entries')", &columns)) !=
          SQLITE_OK ||
      (rc = query(db_, "SELECT count(*) FROM sqlite_master", &tables)) != SQLITE_OK)
    return fail(rc, "cannot read its layout");
  const bool empty = tables.empty() || tables[0][0] == "0";
  if (!empty && columns.empty()) {
    close();
    return setAside(before, "a database of another program (it has no entries table)", why);
  }
  if (!columns.empty()) {
    const auto value = std::find_if(columns.begin(), columns.end(),
                                    [](const auto& row) { return upper(row[0]) == "VALUE"; });
    if (value == columns.end()) {
      close();
      return setAside(before, "not a checkpoint store (its entries table has no value column)",
                      why);
    }
    if (const std::string becomes = numberBecomes((*value)[1]); !becomes.empty()) {
      close();
      return setAside(before,
                      "not a checkpoint store that can keep a frame number (its value column is "
                      "declared " +
                          (*value)[1] + ", which stores every number as " + becomes + ")",
                      why);
    }
  }
  if ((rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr)) != SQLITE_OK)
    return fail(rc, "cannot read");

  if (empty) {
    if (immutable) {
      *why = file_.string() + " is empty and cannot be written";
      return Step::Failed;
    }
    if ((rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr)) != SQLITE_OK)
      return fail(rc, "cannot make the store's table");
  }
  if (!immutable && inWriteAheadMode(before)) {
    // The store is kept with a rollback journal, which works in a folder the user may later be
    // unable to write; if the switch cannot be made now, write-ahead mode works as well.
    sqlite3_exec(db_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  }
  if ((rc = sqlite3_prepare_v2(db_, kSelect, -1, &select_, nullptr)) != SQLITE_OK ||
      (rc = sqlite3_prepare_v2(db_, kUpsert, -1, &upsert_, nullptr)) != SQLITE_OK) {
    // A schema error here is a table of another layout: keep it, but not as our store.
    if ((rc & 0xFF) == SQLITE_ERROR) {
      const std::string message = sqlite3_errmsg(db_);
      close();
      return setAside(before, "not a checkpoint store (" + message + ")", why);
    }
    return fail(rc, "cannot prepare its statements");
  }
  return Step::Ok;
}

SqliteCheckpointStore::Step SqliteCheckpointStore::setAside(const FileState& before,
                                                            const std::string& reason,
                                                            std::string* why) {
  const std::string what = file_.string() + ": " + reason;
  return whileHeldForMove(&before, what, why,
                          [&] { return moveAside(file_, what, /*withCompanions=*/true, why); });
}

SqliteCheckpointStore::Step SqliteCheckpointStore::setAsideOdd(const std::filesystem::path& path,
                                                               const std::string& reason,
                                                               const FileState* database,
                                                               std::string* why) {
  const std::string what = path.string() + " is " + reason;
  return whileHeldForMove(database, what, why, [&] {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return Step::Again;
    return moveAside(path, what, /*withCompanions=*/database == nullptr, why);
  });
}

SqliteCheckpointStore::Step SqliteCheckpointStore::whileHeldForMove(
    const FileState* database, const std::string& what, std::string* why,
    const std::function<Step()>& move) {
  const auto leftAlone = [&](const std::string& because) {
    *why = what + "; it was left as it is: " + because;
    return Step::Failed;
  };
  Descriptor folder(::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.ok()) return leftAlone(std::strerror(errno));
  if (lockFolder(folder.get()) != Lock::Held) return leftAlone("the data folder is locked");
  Descriptor fd;
  if (database) {
    fd.reset(::open(file_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok())
      return errno == ENOENT || errno == ELOOP ? Step::Again : leftAlone(std::strerror(errno));
    switch (lockExclusive(fd.get())) {
      case Lock::Held:
        break;
      case Lock::Busy:
        return leftAlone(kBusyNote);
      case Lock::Error:
        return leftAlone(std::strerror(errno));
    }
    // Still the very file that was judged, unchanged since: else the judgement is out of date.
    FileState now;
    struct stat st {};
    if (!stateOf(fd.get(), &now) || !now.sameAs(*database) || ::lstat(file_.c_str(), &st) != 0 ||
        st.st_ino != now.inode || st.st_dev != now.device)
      return Step::Again;
  }
  return move();  // with both locks still held
}

SqliteCheckpointStore::Step SqliteCheckpointStore::moveAside(const std::filesystem::path& path,
                                                             const std::string& what,
                                                             bool withCompanions,
                                                             std::string* why) {
  const std::string stamp = std::to_string(static_cast<long long>(std::time(nullptr)));
  std::filesystem::path aside;
  bool moved = false;
  for (int n = 0; n < 1000 && !moved; ++n) {
    aside = path;
    aside += ".unreadable-" + stamp + (n ? "-" + std::to_string(n) : "");
    moved = renameNoReplace(path, aside);
    if (!moved && errno != EEXIST) break;
  }
  if (!moved) {
    *why = what + "; and it could not be renamed aside: " + std::strerror(errno);
    return Step::Failed;
  }
  if (withCompanions) {
    for (const Companion& companion : kCompanions) {
      std::filesystem::path from = path, to = aside;
      from += companion.suffix;
      to += companion.suffix;
      struct stat st {};
      if (::lstat(from.c_str(), &st) == 0) renameNoReplace(from, to);
    }
  }
  warnings_.warn(what + "; kept it as " + aside.string() +
                 (path == file_ ? " and started a fresh store" : ""));
  return Step::Again;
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
      case SQLITE_FLOAT:
        // SQLite keeps a whole number beyond 64 bits (2^63, 1e308) as a real number; it is told
        // apart, and a real number never counts as a frame, whole or not.
        value.kind =
            storedNumber(sqlite3_column_double(select_, 0)).kind == StoredValue::Kind::OutOfRange
                ? StoredValue::Kind::OutOfRange
                : StoredValue::Kind::Other;
        break;
      default:
        value.kind = StoredValue::Kind::Other;
        break;
    }
  } else if (rc != SQLITE_DONE) {
    warnings_.warn(file_.string() + ": cannot read the checkpoint: " + sqlite3_errmsg(db_) +
                   (judge(rc) == Judgement::Busy ? std::string(" (") + kBusyNote + ")" : ""));
  }
  sqlite3_reset(select_);
  return value;
}

void SqliteCheckpointStore::put(std::string_view key, std::int64_t value) {
  if (!upsert_) return;
  sqlite3_reset(upsert_);
  sqlite3_bind_text(upsert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(upsert_, 2, value);
  // Autocommit: the statement is its own transaction, synced to disk before step returns. While
  // another program holds the store, SQLite waits for it up to the busy timeout.
  const int rc = sqlite3_step(upsert_);
  if (rc != SQLITE_DONE && !putFailureWarned_) {
    putFailureWarned_ = true;
    warnings_.warn(file_.string() + ": cannot save the checkpoint: " + sqlite3_errmsg(db_) +
                   (judge(rc) == Judgement::Busy ? std::string(" (") + kBusyNote + ")" : "") +
                   "; the store keeps the checkpoint saved before");
  }
  sqlite3_reset(upsert_);
}

}  // namespace story
