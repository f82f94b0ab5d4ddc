// Outside links opened in the default browser through xdg-open, started without a shell and
// without waiting for it: a short-lived middle process is reaped at once, and its child waits
// for xdg-open and reports a failure as one warning line on stderr. While an address's opener
// runs, opening the same address again does nothing (a burst of taps starts one browser).
//
// Implements: LinkOpener. Does not: choose a browser itself or retry.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "shell/app_services.h"
#include "shell/links.h"

namespace story {

class XdgLinkOpener final : public LinkOpener {
 public:
  // `program` is looked up on PATH when it has no slash; failures written to `errorFd`.
  explicit XdgLinkOpener(Warnings& warnings, std::string program = "xdg-open", int errorFd = 2);
  ~XdgLinkOpener() override;
  XdgLinkOpener(const XdgLinkOpener&) = delete;
  XdgLinkOpener& operator=(const XdgLinkOpener&) = delete;
  // Does nothing while the opener started for the same address still runs.
  void open(std::string_view url) override;
  // Whether the opener started for this address still runs.
  bool running(std::string_view url);

 private:
  Warnings& warnings_;
  std::string program_;
  int errorFd_;
  std::map<std::string, int, std::less<>> running_;  // address -> the read end of its watch
};

}  // namespace story
