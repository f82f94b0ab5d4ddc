// Outside links opened in the default browser through xdg-open, started without a shell and
// without waiting for it: a short-lived middle process is reaped at once, and its child waits
// for xdg-open and reports a failure as one warning line on stderr.
//
// Implements: LinkOpener. Does not: choose a browser itself or retry.
#pragma once

#include <string>
#include <string_view>

#include "shell/app_services.h"
#include "shell/links.h"

namespace story {

class XdgLinkOpener final : public LinkOpener {
 public:
  // `program` is looked up on PATH when it has no slash; failures written to `errorFd`.
  explicit XdgLinkOpener(Warnings& warnings, std::string program = "xdg-open", int errorFd = 2);
  void open(std::string_view url) override;

 private:
  Warnings& warnings_;
  std::string program_;
  int errorFd_;
};

}  // namespace story
