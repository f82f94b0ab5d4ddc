// Plain POSIX writes: the C++ streams lose the reason of a failed write, and a buffered stream
// can report success before its last bytes fail.
#include "tools/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace story {

bool writeAllTo(int fd, std::string_view data, std::string* why) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = n < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

OutputFile::OutputFile(const std::filesystem::path& file) : file_(file) {
  fd_ = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) error_ = std::strerror(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool OutputFile::write(const void* data, std::size_t size) {
  if (!ok()) return false;
  std::string why;
  if (!writeAllTo(fd_, {static_cast<const char*>(data), size}, &why)) error_ = why;
  return ok();
}

bool OutputFile::finish(std::string* why) {
  if (fd_ >= 0) {
    // A file system that reports a full disk only when the file is closed (NFS) says so here.
    if (::close(fd_) != 0 && ok()) error_ = std::strerror(errno);
    fd_ = -1;
  }
  if (ok()) return true;
  *why = "cannot write " + file_.string() + ": " + error_;
  return false;
}

bool writeWholeFile(const std::filesystem::path& file, std::string_view data, std::string* why) {
  OutputFile out(file);
  out.write(data.data(), data.size());
  return out.finish(why);
}

}  // namespace story
