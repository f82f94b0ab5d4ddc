// Trace, warnings and debug log written to streams (stdout, stderr).
#pragma once

#include <ostream>
#include <string_view>

#include "engine/trace.h"
#include "shell/app_services.h"

namespace story {

class StreamTrace final : public TraceSink {
 public:
  explicit StreamTrace(std::ostream& out) : out_(out) {}
  void traceLine(std::string_view line) override { out_ << line << '\n'; }

 private:
  std::ostream& out_;
};

class StreamWarnings final : public Warnings {
 public:
  explicit StreamWarnings(std::ostream& err) : err_(err) {}
  void warn(std::string_view line) override {
    err_ << "school-story: warning: " << line << '\n';
    err_.flush();
  }

 private:
  std::ostream& err_;
};

class StreamDebugLog final : public DebugLog {
 public:
  explicit StreamDebugLog(std::ostream& err) : err_(err) {}
  void debug(std::string_view line) override { err_ << line << '\n'; }

 private:
  std::ostream& err_;
};

class NullDebugLog final : public DebugLog {
 public:
  void debug(std::string_view) override {}
};

}  // namespace story
