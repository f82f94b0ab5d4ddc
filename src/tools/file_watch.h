// Watches a scene file, or every file under a folder, for a maker's edits: inotify on Linux,
// and where it is missing or refuses (too many watches, a file system without events) a
// comparison of each file's size and time at every look.
//
// Implements: changed(), which never blocks and says whether anything was written, made,
// moved or removed since the last look; editors that save by writing a new file and renaming
// it over the old are seen as well. Does not: say what changed (the preview reloads it all).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace story {

class FileWatch {
 public:
  enum class Method { Inotify, Polling };

  // `method`: Inotify falls back to polling by itself when the kernel refuses it.
  explicit FileWatch(const std::filesystem::path& path, Method method = Method::Inotify);
  ~FileWatch();
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // True once after each change, however many files it touched.
  bool changed();
  Method method() const { return fd_ >= 0 ? Method::Inotify : Method::Polling; }

 private:
  struct Seen {
    std::uintmax_t size = 0;
    std::int64_t time = 0;
    bool operator==(const Seen&) const = default;
  };
  void addWatches();
  std::map<std::string, Seen> scan() const;

  std::filesystem::path path_;
  int fd_ = -1;
  std::map<std::string, Seen> seen_;  // polling: every file's last size and time
};

}  // namespace story
