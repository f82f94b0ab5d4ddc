// The web preview's HTTP server: the built site's files and the preview's own answers, on one
// port of the loopback address by default, served from the preview's own loop (no threads).
//
// Implements: GET and HEAD; the site's regular files ("/" is its index.html), each folder on
// the way opened without following a link; answers of the preview's own (the handler), none of
// it kept by the browser (no-store); a connection that sends no whole request within
// kIdleSeconds is closed. Does not: keep a connection for a second request, list a folder,
// serve anything but a regular file, or the site's service worker (the preview's pages must
// come from the server at each reload).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace story {

class PreviewServer {
 public:
  struct Answer {
    int status = 200;
    std::string type;  // the Content-Type
    std::string body;
  };
  // The preview's own answer for a path (and its query), or nothing for a file of the site.
  using Handler =
      std::function<std::optional<Answer>(std::string_view path, std::string_view query)>;

  PreviewServer(std::filesystem::path site, Handler handler);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on `host`:`port` (0: any free port); false with why when it cannot.
  bool listen(const std::string& host, int port, std::string* why);
  int port() const { return port_; }
  // Takes the connections and answers the requests that arrive within `wait`.
  void serve(std::chrono::milliseconds wait);

 private:
  struct Pending {
    std::string received;
    std::chrono::steady_clock::time_point due;  // closed if its request is not whole by then
  };
  void answer(int fd, const std::string& request);
  Answer siteFile(std::string_view path) const;

  std::filesystem::path site_;
  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::map<int, Pending> pending_;  // connections waiting for their request, by descriptor
};

}  // namespace story
