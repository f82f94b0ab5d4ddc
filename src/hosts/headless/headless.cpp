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
          std::ostream& out, std::ostream& err, HeadlessInput input)
      : table_(table),
        out_(out),
        err_(err),
        typed_(input == HeadlessInput::Typed),
        trace_(out),
        warnings_(err),
        main_(table, settings,
              Platform{sound_, store, ads_, links_, app_, log_, warnings_, &trace_}) {}

  // The commands, one a line, from the table the dispatch uses.
  static void printHelp(std::ostream& to);

  int run(std::istream& in) {
    main_.enterFirstFrame();
    out_.flush();
    std::string raw;
    long long lineNo = 0;
    while (!app_.exited()) {
      if (typed_) err_ << "> " << std::flush;
      if (!std::getline(in, raw)) break;
      ++lineNo;
      const std::string_view line = trim(raw);
      if (line.empty() || line.front() == '#') continue;
      if (auto why = command(line)) {
        out_.flush();
        if (typed_) {
          err_ << "school-story: " << *why << " (help lists the commands)\n";
          continue;
        }
        err_ << "school-story: line " << lineNo << ": " << *why << '\n';
        return 2;
      }
      out_.flush();
    }
    if (typed_ && !app_.exited())
      err_ << '\n';  // after Ctrl-D, so the shell's prompt starts a line
    return 0;
  }

 private:
  using Outcome = std::optional<std::string>;  // a message when the line is not a command

  // One command for both the dispatch and the help, so the help cannot miss one.
  struct Command {
    std::string_view name;
    std::string_view alias;  // another name for it, or empty
    std::string_view args;
    std::string_view help;
    bool typedOnly;  // for a person at a terminal only: to a script it stays an unknown command
    Outcome (Session::*handler)(std::string_view verb, std::string_view rest);
  };

  static const Command kCommands[];  // defined below the class, where it is complete

  Outcome command(std::string_view line);

  static Outcome noArgs(std::string_view verb, std::string_view rest) {
    if (trim(rest).empty()) return std::nullopt;
    return std::string(verb) + " takes no arguments";
  }

  Outcome tap(std::string_view, std::string_view rest) {
    const std::string_view args = trim(rest);
    if (args.empty() || args.find_first_of(" \t") != std::string_view::npos)
      return std::string("tap takes one control name");
    const auto control = table_.controls().find(args);
    if (!control || main_.playhead().tap(*control) == TapResult::NotOnStage)
      out_ << "untapped " << args << '\n';
    return std::nullopt;
  }

  Outcome tick(std::string_view, std::string_view rest) {
    const std::string_view args = trim(rest);
    long long n = 1;
    if (!args.empty()) {
      auto parsed = parseCount(args);
      if (!parsed) return std::string("tick takes a count of frame intervals");
      n = *parsed;
    }
    Playhead& playhead = main_.playhead();
    for (long long i = 0; i < n && playhead.playing(); ++i) playhead.tick();
    return std::nullopt;
  }

  Outcome playOn(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    Playhead& playhead = main_.playhead();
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

  Outcome key(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    app_.pressKey();
    return std::nullopt;
  }

  // The data is free text: it keeps its inner spacing.
  Outcome ad(std::string_view, std::string_view rest) {
    const auto [type, data] = firstWord(rest);
    const auto event = adEventFromName(type);
    if (!event) return "unknown advertising event '" + std::string(type) + "'";
    ads_.report(AdEvent{*event, std::string(data)});
    return std::nullopt;
  }

  Outcome state(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    const Playhead& playhead = main_.playhead();
    out_ << "state " << playhead.current() << (playhead.playing() ? " playing" : " held") << '\n';
    return std::nullopt;
  }

  Outcome stage(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    std::vector<std::string_view> names;
    for (ControlId c : main_.playhead().stage()) names.push_back(table_.controls().name(c));
    std::sort(names.begin(), names.end());
    out_ << "stage";
    for (std::string_view name : names) out_ << ' ' << name;
    out_ << '\n';
    return std::nullopt;
  }

  Outcome help(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    printHelp(err_);
    return std::nullopt;
  }

  const SceneTable& table_;
  std::ostream& out_;
  std::ostream& err_;
  const bool typed_;
  StreamTrace trace_;
  StreamWarnings warnings_;
  HeadlessSound sound_;
  HeadlessAds ads_;
  HeadlessLinks links_;
  KeyHandlers app_;
  NullDebugLog log_;
  Main main_;
};

const Session::Command Session::kCommands[] = {
    {"tap", "", "CONTROL", "tap a control on stage (stage lists them)", false, &Session::tap},
    {"tick", "", "[N]", "let N frame intervals pass (one without N)", false, &Session::tick},
    {"run", "", "", "play on until a frame holds", false, &Session::playOn},
    {"key", "", "", "press the exit key: the story ends", false, &Session::key},
    {"ad", "", "EVENT [DATA]", "report an advertising event, e.g. ad interstitialCached", false,
     &Session::ad},
    {"state", "", "", "print the frame and whether it plays or holds", false, &Session::state},
    {"stage", "", "", "print the controls on stage", false, &Session::stage},
    {"help", "?", "", "show this list again", true, &Session::help},
};

void Session::printHelp(std::ostream& to) {
  constexpr std::size_t kUsageColumn = 22;
  to << "Type a command and Enter; Ctrl-D ends. The trace goes to standard output.\n";
  for (const Command& c : kCommands) {
    std::string usage = "  " + std::string(c.name);
    if (!c.alias.empty()) usage += ", " + std::string(c.alias);
    if (!c.args.empty()) usage += " " + std::string(c.args);
    usage.resize(std::max(usage.size() + 2, kUsageColumn), ' ');
    to << usage << c.help << '\n';
  }
  to << std::flush;
}

Session::Outcome Session::command(std::string_view line) {
  const auto [verb, rest] = firstWord(line);
  for (const Command& c : kCommands) {
    if (c.typedOnly && !typed_) continue;
    if (verb == c.name || (!c.alias.empty() && verb == c.alias))
      return (this->*c.handler)(verb, rest);
  }
  return "unknown command '" + std::string(verb) + "'";
}

}  // namespace

int runHeadless(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                std::istream& in, std::ostream& out, std::ostream& err, HeadlessInput input) {
  // Before the session starts, so that the help comes ahead of the first trace lines.
  if (input == HeadlessInput::Typed) Session::printHelp(err);
  Session session(table, settings, store, out, err, input);
  return session.run(in);
}

}  // namespace story
