// A double fork: the middle process forks the opener and exits at once (the app reaps it), so
// no child is left for the app to wait on. Only async-signal-safe calls run after fork.
#include "hosts/posix/xdg_link_opener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace story {

namespace {

// The program's full path: as given when it has a slash, else the first executable on PATH.
std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

void writeAll(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

XdgLinkOpener::XdgLinkOpener(Warnings& warnings, std::string program, int errorFd)
    : warnings_(warnings), program_(std::move(program)), errorFd_(errorFd) {}

XdgLinkOpener::~XdgLinkOpener() {
  for (const auto& [url, fd] : running_) ::close(fd);
}

bool XdgLinkOpener::running(std::string_view url) {
  const auto it = running_.find(url);
  if (it == running_.end()) return false;
  // The watcher holds the pipe's other end until the opener has ended: then it reads as ended.
  pollfd p{it->second, POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) return true;
  ::close(it->second);
  running_.erase(it);
  return false;
}

void XdgLinkOpener::open(std::string_view url) {
  if (running(url)) return;  // a burst of taps: the opener already started takes care of it
  const std::string exe = findProgram(program_);
  if (exe.empty()) {
    warnings_.warn("cannot open " + std::string(url) + ": " + program_ + " was not found");
    return;
  }
  // Everything the children need is made before fork: after it only safe calls run.
  const std::string link(url);
  std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>(link.c_str()),
                             nullptr};
  const std::string failed =
      "school-story: warning: cannot open " + link + ": " + program_ + " failed\n";
  const int errorFd = errorFd_;
  // Both ends close on exec: only the watcher, which never execs, keeps the other end open.
  int alive[2];
  if (::pipe2(alive, O_CLOEXEC) != 0) {
    warnings_.warn("cannot open " + link + ": " + std::strerror(errno));
    return;
  }

  const pid_t middle = ::fork();
  if (middle < 0) {
    warnings_.warn("cannot open " + link + ": " + std::strerror(errno));
    ::close(alive[0]);
    ::close(alive[1]);
    return;
  }
  if (middle == 0) {
    const pid_t opener = ::fork();
    if (opener != 0) _exit(opener < 0 ? 1 : 0);  // the app reaps this at once
    const pid_t xdg = ::fork();
    if (xdg == 0) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (null >= 0) {
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
      }
      // Nothing of the app's reaches the browser, whatever was opened without close-on-exec.
      ::syscall(SYS_close_range, 3U, ~0U, 0U);
      ::execve(exe.c_str(), argv.data(), environ);
      _exit(127);
    }
    int status = 0;
    bool ok = false;
    if (xdg > 0) {
      while (::waitpid(xdg, &status, 0) < 0 && errno == EINTR) {
      }
      ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!ok) writeAll(errorFd, failed.data(), failed.size());
    _exit(0);
  }
  ::close(alive[1]);
  running_.emplace(link, alive[0]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace story
