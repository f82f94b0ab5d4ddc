// The application services the shell needs of the platform: app-wide key-down events, exit,
// the debug log and the warning line on stderr.
#pragma once

#include <string_view>

namespace story {

struct KeyEvent {
  bool defaultPrevented = false;
  bool propagationStopped = false;
  void preventDefault() { defaultPrevented = true; }
  void stopPropagation() { propagationStopped = true; }
};

class KeyHandler {
 public:
  virtual ~KeyHandler() = default;
  virtual void onKeyDown(KeyEvent& event) = 0;
};

class AppServices {
 public:
  virtual ~AppServices() = default;
  // App-wide, ordinary phase, priority 0. The registration does not own the handler, and
  // registering a handler that is already registered leaves exactly one registration.
  virtual void addKeyDownHandler(KeyHandler& handler) = 0;
  virtual void removeKeyDownHandler(KeyHandler& handler) = 0;
  // Ends the app; no later event is handled.
  virtual void exitApp() = 0;
};

class DebugLog {
 public:
  virtual ~DebugLog() = default;
  virtual void debug(std::string_view line) = 0;
};

// One line on stderr for faults the player is never shown (a bad store, a missing asset).
class Warnings {
 public:
  virtual ~Warnings() = default;
  virtual void warn(std::string_view line) = 0;
};

}  // namespace story
