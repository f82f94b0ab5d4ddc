// One request a connection: the browser opens several at once (and some it opens ahead, sending
// nothing), so each waits in the poll set until its request is whole, and only then is answered.
#include "tools/preview_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace story {

namespace {

constexpr int kIdleSeconds = 10;              // a connection's wait for its whole request
constexpr std::size_t kRequestLimit = 16384;  // a request's line and headers
constexpr std::size_t kPendingLimit = 256;  // connections waiting at once; past it the oldest goes

struct FileType {
  const char* extension;
  const char* type;
};
constexpr FileType kTypes[] = {{".html", "text/html"},
                               {".js", "text/javascript"},
                               {".json", "application/json"},
                               {".wasm", "application/wasm"},
                               {".webmanifest", "application/manifest+json"},
                               {".png", "image/png"},
                               {".webp", "image/webp"},
                               {".ogg", "audio/ogg"},
                               {".wav", "audio/wav"},
                               {".txt", "text/plain; charset=utf-8"}};

const char* typeOf(const std::string& name) {
  const std::string extension = std::filesystem::path(name).extension().string();
  for (const FileType& t : kTypes)
    if (extension == t.extension) return t.type;
  return "application/octet-stream";
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Error";
  }
}

// %XX escapes undone; nothing when one is malformed or the path holds a NUL.
std::optional<std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

// Writes all of `data`, the socket blocking (a loopback peer reads at once).
void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the browser went away
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PreviewServer::PreviewServer(std::filesystem::path site, Handler handler)
    : site_(std::move(site)), handler_(std::move(handler)) {}

PreviewServer::~PreviewServer() {
  for (const auto& [fd, pending] : pending_) ::close(fd);
  if (listener_ >= 0) ::close(listener_);
}

bool PreviewServer::listen(const std::string& host, int port, std::string* why) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int e = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
    *why = host + ": " + ::gai_strerror(e);
    return false;
  }
  *why = "no address for " + host;
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
      sockaddr_storage bound{};
      socklen_t length = sizeof bound;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
      port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
      listener_ = fd;
      break;
    }
    *why = host + " port " + service + ": " + std::strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return listener_ >= 0;
}

void PreviewServer::serve(std::chrono::milliseconds wait) {
  std::vector<pollfd> fds{{listener_, POLLIN, 0}};
  for (const auto& [fd, pending] : pending_) fds.push_back({fd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (!fds[i].revents) continue;
    const int fd = fds[i].fd;
    Pending& p = pending_[fd];
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n > 0) p.received.append(buffer, static_cast<std::size_t>(n));
    const bool whole = p.received.find("\r\n\r\n") != std::string::npos;
    if (whole) answer(fd, p.received);
    if (whole || n <= 0 || p.received.size() > kRequestLimit) {
      ::close(fd);
      pending_.erase(fd);
    }
  }
  if (fds[0].revents & POLLIN) {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      if (pending_.size() >= kPendingLimit) {
        auto oldest = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
          if (it->second.due < oldest->second.due) oldest = it;
        ::close(oldest->first);
        pending_.erase(oldest);
      }
      pending_[fd] = {std::string(), now + std::chrono::seconds(kIdleSeconds)};
    }
  }
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.due > now) {
      ++it;
      continue;
    }
    ::close(it->first);
    it = pending_.erase(it);
  }
}

void PreviewServer::answer(int fd, const std::string& request) {
  const std::size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const std::size_t space = line.find(' ');
  const std::size_t space2 = line.find(' ', space + 1);
  Answer a;
  bool body = true;
  if (space == std::string::npos || space2 == std::string::npos) {
    a = {400, "text/plain", "not an HTTP request\n"};
  } else {
    const std::string method = line.substr(0, space);
    const std::string target = line.substr(space + 1, space2 - space - 1);
    const std::size_t question = target.find('?');
    const std::optional<std::string> path = unescape(target.substr(0, question));
    const std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    body = method != "HEAD";
    if (method != "GET" && method != "HEAD") {
      a = {405, "text/plain", "GET or HEAD only\n"};
    } else if (!path || path->empty() || (*path)[0] != '/') {
      a = {400, "text/plain", "not a path\n"};
    } else if (std::optional<Answer> own = handler_(*path, query)) {
      a = std::move(*own);
    } else {
      a = siteFile(*path);
    }
  }
  // The socket blocks for the answer: a page's module is a few megabytes.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const std::string head = "HTTP/1.1 " + std::to_string(a.status) + " " + reason(a.status) +
                           "\r\nContent-Type: " + a.type +
                           "\r\nContent-Length: " + std::to_string(a.body.size()) +
                           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  sendAll(fd, head);
  if (body) sendAll(fd, a.body);
}

PreviewServer::Answer PreviewServer::siteFile(std::string_view path) const {
  std::vector<std::string> parts;
  for (std::size_t at = 1; at <= path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string part(path.substr(at, end - at));
    if (part == "..") return {400, "text/plain", "a path out of the site\n"};
    if (!part.empty() && part != ".") parts.push_back(part);
    at = end + 1;
  }
  if (parts.empty()) parts.push_back("index.html");
  const Answer missing{404, "text/plain", "not found\n"};
  if (parts.back() == "sw.js") return missing;  // no service worker keeps an old page here
  int at = ::open(site_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (std::size_t i = 0; at >= 0 && i + 1 < parts.size(); ++i) {
    const int next =
        ::openat(at, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    at = next;
  }
  if (at < 0) return missing;
  // Not following a link, and not blocking on a FIFO put there.
  const int fd = ::openat(at, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(at);
  if (fd < 0) return missing;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return missing;
  }
  Answer a{200, typeOf(parts.back()), std::string()};
  a.body.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < a.body.size()) {
    const ssize_t n = ::read(fd, a.body.data() + got, a.body.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  a.body.resize(got);
  return a;
}

}  // namespace story
