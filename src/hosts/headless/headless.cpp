// The headless command loop and its adapters.
#include "hosts/headless/headless.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/text.h"
#include "hosts/headless/headless_adapters.h"
#include "shell/main.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

// Splits off the first word; the rest keeps its inner spacing (ad data is free text).
std::pair<std::string_view, std::string_view> firstWord(std::string_view s) {
  const std::size_t space = s.find_first_of(" \t");
  if (space == std::string_view::npos) return {s, {}};
  return {s.substr(0, space), s.substr(space + 1)};
}

std::optional<long long> parseCount(std::string_view s) {
  long long n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size() || n < 0) return std::nullopt;
  return n;
}

class Session {
 public:
  Session(const SceneTable& table, const Settings& settings, CheckpointStore& store,
          std::ostream& out, std::ostream& err)
      : table_(table),
        out_(out),
        err_(err),
        trace_(out),
        warnings_(err),
        main_(table, settings,
              Platform{sound_, store, ads_, links_, app_, log_, warnings_, &trace_}) {}

  int run(std::istream& in) {
    main_.enterFirstFrame();
    out_.flush();
    std::string raw;
    long long lineNo = 0;
    while (!app_.exited() && std::getline(in, raw)) {
      ++lineNo;
      const std::string_view line = trim(raw);
      if (line.empty() || line.front() == '#') continue;
      if (auto why = command(line)) {
        out_.flush();
        err_ << "school-story: line " << lineNo << ": " << *why << '\n';
        return 2;
      }
      out_.flush();
    }
    return 0;
  }

 private:
  // Runs one command; a message when the line is not a command.
  std::optional<std::string> command(std::string_view line) {
    const auto [verbWord, rest] = firstWord(line);
    const std::string_view verb = verbWord;  // a plain variable, so lambdas may capture it
    const std::string_view args = trim(rest);
    const auto noArgs = [&]() -> std::optional<std::string> {
      if (args.empty()) return std::nullopt;
      return std::string(verb) + " takes no arguments";
    };
    Playhead& playhead = main_.playhead();
    if (verb == "tap") {
      if (args.empty() || args.find_first_of(" \t") != std::string_view::npos)
        return std::string("tap takes one control name");
      const auto control = table_.controls().find(args);
      if (!control || playhead.tap(*control) == TapResult::NotOnStage)
        out_ << "untapped " << args << '\n';
      return std::nullopt;
    }
    if (verb == "tick") {
      long long n = 1;
      if (!args.empty()) {
        auto parsed = parseCount(args);
        if (!parsed) return std::string("tick takes a count of frame intervals");
        n = *parsed;
      }
      for (long long i = 0; i < n && playhead.playing(); ++i) playhead.tick();
      return std::nullopt;
    }
    if (verb == "run") {
      if (auto bad = noArgs()) return bad;
      const long long limit = 2LL * table_.lastFrame();
      long long ticks = 0;
      while (playhead.playing() && ticks < limit) {
        playhead.tick();
        ++ticks;
      }
      if (playhead.playing())
        err_ << "school-story: run stopped after " << ticks
             << " frame intervals (two passes of the timeline) without a frame that holds\n";
      return std::nullopt;
    }
    if (verb == "key") {
      if (auto bad = noArgs()) return bad;
      app_.pressKey();
      return std::nullopt;
    }
    if (verb == "ad") {
      const auto [type, data] = firstWord(rest);
      const auto event = adEventFromName(type);
      if (!event) return "unknown advertising event '" + std::string(type) + "'";
      ads_.report(AdEvent{*event, std::string(data)});
      return std::nullopt;
    }
    if (verb == "state") {
      if (auto bad = noArgs()) return bad;
      out_ << "state " << playhead.current() << (playhead.playing() ? " playing" : " held") << '\n';
      return std::nullopt;
    }
    if (verb == "stage") {
      if (auto bad = noArgs()) return bad;
      std::vector<std::string_view> names;
      for (ControlId c : playhead.stage()) names.push_back(table_.controls().name(c));
      std::sort(names.begin(), names.end());
      out_ << "stage";
      for (std::string_view name : names) out_ << ' ' << name;
      out_ << '\n';
      return std::nullopt;
    }
    return "unknown command '" + std::string(verb) + "'";
  }

  const SceneTable& table_;
  std::ostream& out_;
  std::ostream& err_;
  StreamTrace trace_;
  StreamWarnings warnings_;
  HeadlessSound sound_;
  HeadlessAds ads_;
  HeadlessLinks links_;
  KeyHandlers app_;
  NullDebugLog log_;
  Main main_;
};

}  // namespace

int runHeadless(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                std::istream& in, std::ostream& out, std::ostream& err) {
  Session session(table, settings, store, out, err);
  return session.run(in);
}

}  // namespace story
