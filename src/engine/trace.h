// The trace: one line per effect (frame entered, sound cued or stopped, checkpoint saved ...),
// in the order the effects happen. Headless runs print it; other modes may send it to stderr.
#pragma once

#include <string_view>

namespace story {

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void traceLine(std::string_view line) = 0;
};

}  // namespace story
