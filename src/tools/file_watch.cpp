// inotify watches folders, not files: a saved file is often a new file renamed over the old one,
// which a watch on the file itself would lose. A folder made later gets its own watch when it
// appears.
#include "tools/file_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace story {

namespace fs = std::filesystem;

FileWatch::FileWatch(const fs::path& path, Method method) : path_(path) {
  if (method == Method::Inotify) fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ >= 0) addWatches();
  if (fd_ < 0) seen_ = scan();
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) ::close(fd_);
}

void FileWatch::addWatches() {
  constexpr std::uint32_t kEvents =
      IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;
  std::error_code ec;
  const bool folder = fs::is_directory(path_, ec);
  const fs::path top = folder ? path_ : path_.parent_path().empty() ? "." : path_.parent_path();
  bool ok = ::inotify_add_watch(fd_, top.c_str(), kEvents) >= 0;
  if (folder)
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         ok && !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory()) ok = ::inotify_add_watch(fd_, it->path().c_str(), kEvents) >= 0;
  if (!ok) {  // out of watches, or a file system without events: look at the files instead
    ::close(fd_);
    fd_ = -1;
  }
}

std::map<std::string, FileWatch::Seen> FileWatch::scan() const {
  std::map<std::string, Seen> out;
  std::error_code ec;
  const auto note = [&](const fs::path& file) {
    std::error_code e;
    Seen s;
    s.size = fs::file_size(file, e);
    if (e) return;
    s.time = fs::last_write_time(file, e).time_since_epoch().count();
    if (!e) out[file.string()] = s;
  };
  if (!fs::is_directory(path_, ec)) {
    note(path_);
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file()) note(it->path());
  return out;
}

bool FileWatch::changed() {
  if (fd_ < 0) {
    auto now = scan();
    const bool differs = now != seen_;
    seen_ = std::move(now);
    return differs;
  }
  bool any = false, folderMade = false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;  // EAGAIN: nothing more for now
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A single file watched through its folder: only its own name counts.
      const bool ours =
          fs::is_directory(path_) || event->len == 0 || path_.filename() == fs::path(event->name);
      if (ours) any = true;
      if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO))) folderMade = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (folderMade) addWatches();
  return any;
}

}  // namespace story
