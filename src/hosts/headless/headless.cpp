// The headless command loop and its adapters.
#include "hosts/headless/headless.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <limits>
#include <map>
#include <ostream>
#include <string>

#include "engine/playhead_report.h"
#include "engine/text.h"
#include "hosts/headless/headless_adapters.h"
#include "shell/log_text.h"
#include "shell/main.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

constexpr std::size_t kMaxLine = 64 * 1024;  // bytes of one command line
constexpr std::size_t kMaxEcho = 60;         // bytes of a bad word repeated in a message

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

// Reads the commands and runs them on Main, printing what they print beside the trace.
class CommandLoop {
 public:
  CommandLoop(const SceneTable& table, const Settings& settings, CheckpointStore& store,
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
    if (!flushed()) return 1;
    std::string raw(kMaxLine + 1, '\0');
    long long lineNo = 0;
    while (!app_.exited()) {
      if (typed_) err_ << "> " << std::flush;
      // One line at a time into a buffer of its own, so that no line is read twice over and
      // none grows without bound.
      in.getline(raw.data(), static_cast<std::streamsize>(raw.size()));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (in.bad()) {
        err_ << "school-story: cannot read standard input after line " << lineNo << '\n';
        return 1;
      }
      if (in.eof() && got == 0) break;
      ++lineNo;
      if (in.fail() && !in.eof()) {  // filled the buffer without reaching the line's end
        const std::string why = "the line is longer than " + std::to_string(kMaxLine) + " bytes";
        if (!typed_) {
          err_ << "school-story: line " << lineNo << ": " << why << '\n';
          return 2;
        }
        in.clear();
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (in.bad()) continue;  // reported on the next read
        err_ << "school-story: " << why << "; it is ignored (help lists the commands)\n";
        continue;
      }
      const std::size_t length = in.eof() ? got : got - 1;  // without the newline
      const std::string_view line = trim(std::string_view(raw.data(), length));
      if (line.empty() || line.front() == '#') continue;
      if (auto why = command(line)) {
        if (!flushed()) return 1;
        if (typed_) {
          err_ << "school-story: " << *why << " (help lists the commands)\n";
          continue;
        }
        err_ << "school-story: line " << lineNo << ": " << *why << '\n';
        return 2;
      }
      if (!flushed()) return 1;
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
    Outcome (CommandLoop::*handler)(std::string_view verb, std::string_view rest);
  };

  static const Command kCommands[];  // defined below the class, where it is complete

  Outcome command(std::string_view line);

  // Flushes the trace; false, after a message, when standard output cannot take it.
  bool flushed() {
    out_.flush();
    if (out_) return true;
    err_ << "school-story: cannot write the trace to standard output\n";
    return false;
  }

  // Plays on for at most `most` frame intervals, and never past two passes of the timeline.
  void playFor(std::string_view verb, long long most) {
    Playhead& playhead = main_.playhead();
    const long long limit = 2LL * table_.lastFrame();
    long long ticks = 0;
    while (playhead.playing() && ticks < most && ticks < limit) {
      playhead.tick();
      ++ticks;
    }
    if (playhead.playing() && ticks < most)
      err_ << "school-story: " << verb << " stopped after " << ticks
           << " frame intervals (two passes of the timeline) without a frame that holds\n";
  }

  static Outcome noArgs(std::string_view verb, std::string_view rest) {
    if (trim(rest).empty()) return std::nullopt;
    return std::string(verb) + " takes no arguments";
  }

  Outcome tap(std::string_view, std::string_view rest) {
    const std::string_view args = trim(rest);
    if (args.empty() || args.find_first_of(" \t") != std::string_view::npos)
      return std::string("tap takes one control name");
    const auto control = table_.controls().find(args);
    // The name as given, with control bytes escaped as in a message, so that a hostile line
    // cannot send escape sequences to the terminal reading the trace.
    if (!control || main_.playhead().tap(*control) == TapResult::NotOnStage)
      out_ << "untapped " << boundedLogText(args, kMaxLine * 4) << '\n';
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
    playFor("tick", n);
    return std::nullopt;
  }

  Outcome playOn(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    playFor(verb, std::numeric_limits<long long>::max());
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
    if (!event) return "unknown advertising event '" + boundedLogText(type, kMaxEcho) + "'";
    ads_.report(AdEvent{*event, std::string(data)});
    return std::nullopt;
  }

  Outcome state(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    out_ << stateLine(main_.playhead()) << '\n';
    return std::nullopt;
  }

  Outcome stage(std::string_view verb, std::string_view rest) {
    if (auto bad = noArgs(verb, rest)) return bad;
    out_ << stageLine(main_.playhead(), table_.controls()) << '\n';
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

const CommandLoop::Command CommandLoop::kCommands[] = {
    {"tap", "", "CONTROL", "tap a control on stage (stage lists them)", false, &CommandLoop::tap},
    {"tick", "", "[N]", "let N frame intervals pass (one without N)", false, &CommandLoop::tick},
    {"run", "", "", "play on until a frame holds", false, &CommandLoop::playOn},
    {"key", "", "", "press the exit key: the story ends", false, &CommandLoop::key},
    {"ad", "", "EVENT [DATA]", "report an advertising event, e.g. ad interstitialCached", false,
     &CommandLoop::ad},
    {"state", "", "", "print the frame and whether it plays or holds", false, &CommandLoop::state},
    {"stage", "", "", "print the controls on stage", false, &CommandLoop::stage},
    {"help", "?", "", "show this list again", true, &CommandLoop::help},
};

void CommandLoop::printHelp(std::ostream& to) {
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

CommandLoop::Outcome CommandLoop::command(std::string_view line) {
  const auto [verb, rest] = firstWord(line);
  for (const Command& c : kCommands) {
    if (c.typedOnly && !typed_) continue;
    if (verb == c.name || (!c.alias.empty() && verb == c.alias))
      return (this->*c.handler)(verb, rest);
  }
  return "unknown command '" + boundedLogText(verb, kMaxEcho) + "'";
}

}  // namespace

int runHeadless(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                std::istream& in, std::ostream& out, std::ostream& err, HeadlessInput input) {
  // Before the session starts, so that the help comes ahead of the first trace lines.
  if (input == HeadlessInput::Typed) CommandLoop::printHelp(err);
  CommandLoop loop(table, settings, store, out, err, input);
  return loop.run(in);
}

}  // namespace story
