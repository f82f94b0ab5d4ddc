// The child lays out and renders, and writes the bytes down a pipe; the parent reads them as
// they come and kills the child at the deadline. Graphviz is only ever started in the child.
#include "tools/graph_layout.h"

#include <gvc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/output_file.h"

// AddressSanitizer's name in GCC and in clang.
#if defined(__SANITIZE_ADDRESS__)
#define SCHOOL_STORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCHOOL_STORY_ASAN 1
#endif
#endif

namespace story {

std::string dotString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + '"';
}

namespace {

[[noreturn]] void renderInChild(int fd, const std::string& dot, const char* engine,
                                const char* format) {
#if !defined(SCHOOL_STORY_ASAN)
  // A graph that makes the layout grow without end fails here instead of taking the machine's
  // memory (AddressSanitizer reserves more address space than this, so not under it).
  const rlim_t bytes = rlim_t{4} << 30;
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_AS, &limit);
#endif
  GVC_t* gvc = gvContext();
  Agraph_t* graph = agmemread(dot.c_str());
  if (!graph || gvLayout(gvc, graph, engine) != 0) _exit(3);
  char* data = nullptr;
  unsigned int length = 0;
  if (gvRenderData(gvc, graph, format, &data, &length) != 0 || !data) _exit(4);
  std::string why;
  const bool ok = writeAllTo(fd, {data, length}, &why);
  // Nothing freed: the process ends here, and Graphviz's teardown costs as much as its layout.
  _exit(ok ? 0 : 5);
}

}  // namespace

std::optional<std::string> renderGraph(const std::string& dot, const char* engine,
                                       const char* format, const LayoutLimits& limits,
                                       std::string* why) {
  int fds[2];
  if (::pipe(fds) != 0) {
    *why = std::string("cannot start the layout: ") + std::strerror(errno);
    return std::nullopt;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    *why = std::string("cannot start the layout: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(fds[0]);
    renderInChild(fds[1], dot, engine, format);
  }
  ::close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limits.seconds);
  std::string data;
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    *why = "Graphviz did not lay the graph out within " + std::to_string(limits.seconds) + " s";
    return std::nullopt;
  }
  if (WIFSIGNALED(status)) {
    *why = std::string("Graphviz failed while laying the graph out (") +
           ::strsignal(WTERMSIG(status)) + ")";
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *why = WEXITSTATUS(status) == 3 ? "Graphviz could not lay the graph out"
           : WEXITSTATUS(status) == 4
               ? std::string("Graphviz could not draw the graph as ") + format
               : "Graphviz's drawing did not arrive";
    return std::nullopt;
  }
  return data;
}

}  // namespace story
