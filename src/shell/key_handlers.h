// Application services kept inside the process, for every platform: the app-wide key-down
// handlers (held by reference, registered once), key presses delivered to them in turn, and
// the exit request that the platform's loop obeys.
#pragma once

#include <algorithm>
#include <vector>

#include "shell/app_services.h"

namespace story {

class KeyHandlers final : public AppServices {
 public:
  void addKeyDownHandler(KeyHandler& handler) override {
    if (std::find(handlers_.begin(), handlers_.end(), &handler) == handlers_.end())
      handlers_.push_back(&handler);
  }
  void removeKeyDownHandler(KeyHandler& handler) override {
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), &handler), handlers_.end());
  }
  void exitApp() override { exited_ = true; }

  // A key press: each handler in turn until one stops it or the app exits.
  void pressKey() {
    KeyEvent event;
    const std::vector<KeyHandler*> handlers = handlers_;
    for (KeyHandler* handler : handlers) {
      handler->onKeyDown(event);
      if (event.propagationStopped || exited_) break;
    }
  }
  bool exited() const { return exited_; }

 private:
  std::vector<KeyHandler*> handlers_;
  bool exited_ = false;
};

}  // namespace story
