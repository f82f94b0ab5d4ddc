// The story in a terminal, for a machine without a display: standard input and output
// translated into calls on the Session. The keys are told once at the start and again on "?";
// each held frame says where the player is and lists its own controls with the keys that apply
// there: Enter for its go-on control (on the menu, Play), numbers for the others in reading
// order, r only where Restart is on stage. m turns the sound off and on; q (or the end of
// input) is a key press, and the last line says where the next launch opens the story. Play
// segments show a progress line fitted to the width.
//
// Implements: the host's loop (a held frame sleeps in poll until a line is typed; the wait has
// a timeout only when the session has something due), lines typed ahead kept for the frame
// that holds, advert and warning lines that never break the prompt or the progress line, word
// wrapping to the terminal's width, the advertising log only with --trace, the sound switch.
// Does not: draw pictures or show a full-screen ad.
#include "hosts/terminal/terminal_player.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "engine/text.h"
#include "hosts/posix/xdg_link_opener.h"
#include "hosts/sdl/desktop_sound_switch.h"
#include "hosts/sdl/mixer_sound.h"
#include "player/presentation.h"
#include "player/session.h"
#include "player/storyboard.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

// Display columns of UTF-8 text (every character one column, as in this app's texts).
std::size_t columns(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80) ++n;
  return n;
}

// The first `width` columns of the text, the last of them an ellipsis when it is cut.
std::string cutToColumns(std::string_view text, std::size_t width) {
  if (columns(text) <= width) return std::string(text);
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size() && width > 0; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xc0) != 0x80 && ++n == width) break;  // the last column is for the ellipsis
    out += text[i];
  }
  return width > 0 ? out + "\u2026" : out;
}

// Words into lines of at most `width` columns; a word longer than that gets a line of its own.
std::vector<std::string> wrapWords(std::string_view text, std::size_t width,
                                   std::string_view indent) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i == start) break;
    const std::string_view word = text.substr(start, i - start);
    const std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    if (!line.empty() && columns(candidate) > width) {
      lines.push_back(line);
      line = std::string(indent) + std::string(word);
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Standard output with one transient line at the bottom (the prompt or the progress line):
// whole lines, and lines written to stderr, go above it and it is drawn again after them.
class TerminalOutput {
 public:
  TerminalOutput(std::ostream& out, std::ostream& err)
      : out_(out), err_(err), tty_(::isatty(1) == 1), sharedTty_(tty_ && ::isatty(2) == 1) {}

  std::size_t width() const {
    winsize ws{};
    if (tty_ && ::ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char* c = std::getenv("COLUMNS"); c && std::atoi(c) > 0)
      return static_cast<std::size_t>(std::atoi(c));
    return 80;
  }
  bool tty() const { return tty_; }

  // A line of text, wrapped at word boundaries to the terminal's width.
  void line(std::string_view text, std::string_view indent = "") {
    clearTransient();
    for (const std::string& l : wrapped(text, indent)) out_ << l << '\n';
    redrawTransient();
  }
  // A line for stderr (a warning, the advertising log, the trace): wrapped at word boundaries
  // too where it shares the terminal, whole where it goes to a file.
  void note(std::string_view text) {
    if (sharedTty_) {
      clearTransient();
      for (const std::string& l : wrapped(text, "  ")) err_ << l << '\n';
    } else {
      err_ << text << '\n';
    }
    err_.flush();
    if (sharedTty_) redrawTransient();
  }
  void prompt() { setTransient("> ", false); }
  // The progress line, which must fit one row: a wrapped copy could not be redrawn in place.
  void progress(const std::string& text) {
    if (!tty_) return;  // only a terminal can redraw a line in place
    setTransient(cutToColumns(text, width() - 1), true);
  }
  // Ends the transient line where it is (before the app exits).
  void finish() {
    if (transientShown_) out_ << '\n';
    transientShown_ = false;
    transient_.clear();
    out_.flush();
  }

 private:
  void setTransient(const std::string& text, bool isProgress) {
    clearTransient();
    transient_ = text;
    isProgress_ = isProgress;
    redrawTransient();
  }
  void clearTransient() {
    if (!transientShown_) return;
    if (tty_) {
      out_ << "\r\x1b[2K";
    } else {
      out_ << '\n';
    }
    transientShown_ = false;
  }
  void redrawTransient() {
    if (transient_.empty() || transientShown_) {
      out_.flush();
      return;
    }
    out_ << transient_ << std::flush;
    transientShown_ = true;
  }

  std::vector<std::string> wrapped(std::string_view text, std::string_view indent) const {
    const std::size_t w = width();
    if (w < 10 || columns(text) < w) return {std::string(text)};
    return wrapWords(text, w - 1, indent);
  }

  std::ostream& out_;
  std::ostream& err_;
  bool tty_;
  bool sharedTty_;  // stderr is the same terminal: its lines go above the transient line too
  std::string transient_;
  bool isProgress_ = false;
  bool transientShown_ = false;
};

// The advertising log (only with --trace: it is for makers), warnings and the trace, written
// above the prompt.
class TerminalNotes final : public DebugLog, public Warnings, public TraceSink {
 public:
  TerminalNotes(TerminalOutput& out, bool debugLines) : out_(out), debugLines_(debugLines) {}
  void debug(std::string_view line) override {
    if (debugLines_) out_.note(line);
  }
  void warn(std::string_view line) override {
    out_.note("school-story: warning: " + std::string(line));
  }
  void traceLine(std::string_view line) override { out_.note(line); }

 private:
  TerminalOutput& out_;
  bool debugLines_;
};

struct TerminalScreen final : HouseAdScreen {
  TerminalOutput& out;
  explicit TerminalScreen(TerminalOutput& o) : out(o) {}
  std::optional<std::string> prepare(HouseAd ad) override {
    if (ad == HouseAd::Interstitial) return "the terminal cannot show a full-screen advertisement";
    out.line("[house ad] More stories from the maker, on the maker's page");
    return std::nullopt;
  }
  void adsChanged() override {}
};

// The keys of a frame's controls: Enter for its go-on control (on the menu, Play), r for
// Restart, numbers for the rest in reading order.
struct Keys {
  std::optional<ControlId> enter;
  std::optional<ControlId> restart;
  std::vector<ControlId> numbered;
  std::vector<std::string> lines;  // how the controls are listed
};

Keys keysOf(const Session& session) {
  Keys keys;
  const FrameView view = session.storyboard().describe(session.frame());
  const Frame frame = session.frame();
  const auto onEnter = [&](const ControlView& c) {
    if (keys.enter) return false;
    if (c.goesOn) return true;
    // The menu has no go-on control of its own: Enter starts the story there.
    return c.role == ControlRole::Play &&
           std::none_of(view.controls.begin(), view.controls.end(),
                        [](const ControlView& o) { return o.goesOn; });
  };
  for (const ControlView& c : view.controls) {
    if (onEnter(c)) {
      keys.enter = c.control;
      keys.lines.insert(keys.lines.begin(), "  [Enter] " + c.label);
    } else if (c.role == ControlRole::Restart) {
      keys.restart = c.control;
    } else {
      keys.numbered.push_back(c.control);
      const bool seen = c.role == ControlRole::Place && session.visited(frame, c.control);
      keys.lines.push_back("  " + std::to_string(keys.numbered.size()) + ") " +
                           (seen ? visitedLabel(c.label) : c.label));
    }
  }
  if (keys.restart) keys.lines.push_back("  [r] Restart");
  return keys;
}

// Reads what standard input has; whole lines out, or nothing. Each byte is looked at once,
// and a line longer than the bound is cut there: the rest of it is dropped as it comes, and
// the line is handed out as too long.
class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;

  struct Line {
    std::string text;
    bool tooLong = false;
  };

  std::optional<Line> next() {
    for (;;) {
      if (!ready_.empty()) {
        Line line = std::move(ready_.front());
        ready_.pop_front();
        return line;
      }
      if (ended_) {
        if (partial_.empty() && !dropping_) return std::nullopt;
        finishLine();
        continue;
      }
      pollfd p{0, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return std::nullopt;
      const ssize_t n = ::read(0, buf_, sizeof buf_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended_ = true;
        continue;
      }
      take(std::string_view(buf_, static_cast<std::size_t>(n)));
    }
  }
  void putBack(Line line) { ready_.push_front(std::move(line)); }
  bool hasLine() const { return !ready_.empty(); }
  bool ended() const { return ended_; }
  bool drained() const { return ended_ && ready_.empty() && partial_.empty() && !dropping_; }

 private:
  void take(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t nl = bytes.find('\n');
      const std::string_view piece = bytes.substr(0, nl);
      if (!dropping_) {
        const std::size_t room = kMaxLine - partial_.size();
        partial_.append(piece.substr(0, room));
        dropping_ = piece.size() > room;
        if (dropping_) partial_.clear();
      }
      if (nl == std::string_view::npos) return;
      finishLine();
      bytes.remove_prefix(nl + 1);
    }
  }
  void finishLine() {
    ready_.push_back(Line{std::string(trim(partial_)), dropping_});
    partial_.clear();
    dropping_ = false;
  }

  std::deque<Line> ready_;  // whole lines, oldest first
  std::string partial_;     // the line still being typed
  bool dropping_ = false;   // the line being typed is too long: its bytes are dropped
  bool ended_ = false;
  char buf_[64 * 1024];
};

// Ctrl-C and SIGTERM, noted through a pipe that the loop's poll watches, so that they end the
// story from the loop as q does (whatever the sound library would have done with them).
int gStopWrite = -1;

void onStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(gStopWrite, &byte, 1);
  errno = saved;
}

class StopSignals {
 public:
  StopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_ = fds[0];
    gStopWrite = fds[1];
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      ::sigaction(kSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN)  // one ignored by whoever started us stays so
        ::sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~StopSignals() {
    if (read_ < 0) return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      ::sigaction(kSignals[i], &previous_[i], nullptr);
    ::close(gStopWrite);
    gStopWrite = -1;
    ::close(read_);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  int fd() const { return read_; }
  // Whether one came since the last call.
  bool caught() {
    if (read_ < 0) return false;
    char buf[64];
    bool any = false;
    while (::read(read_, buf, sizeof buf) > 0) any = true;
    return any;
  }

 private:
  static constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};
  int read_ = -1;
  std::array<struct sigaction, 2> previous_{};
};

constexpr const char* kHelp =
    "Keys: each screen lists its own. Enter taps the one marked [Enter] (on the menu, Play); a "
    "number taps that control; r restarts where [r] Restart is listed; m turns the sound off or "
    "on; ? shows this again; q quits.";

}  // namespace

int runTerminal(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                const PlayerOptions& options) {
  TerminalOutput out(std::cout, std::cerr);
  TerminalNotes notes(out, options.trace);
  TerminalScreen screen(out);
  const Storyboard storyboard(table, builtinPresentation());
  MixerSound sound(options.assets.empty() ? std::filesystem::path() : options.assets / "sounds",
                   notes);
  DesktopSoundSwitch soundSwitch(sound, defaultSettingsFile(), notes);
  XdgLinkOpener links(notes);
  SessionServices services{
      sound, store, links, screen, notes, notes, options.trace ? &notes : nullptr};
  services.soundSwitch = &soundSwitch;
  Session session(table, storyboard, settings, services);
  const bool showFrames = options.showFrames || options.trace;
  LineReader input;
  StopSignals stop;  // before the sound opens, so that only this loop answers them
  Frame described = -1;

  const auto describe = [&] {
    const Frame f = session.frame();
    const FrameView view = storyboard.describe(f);
    out.line("");
    out.line((showFrames ? "[frame " + std::to_string(f) + "] " : std::string()) + view.where);
    std::string what = session.what();
    if (!view.position.empty()) what += " \u00b7 " + view.position;
    out.line(what);
    for (const LiveSound& s : session.sounds()) out.line("  " + s.caption);
    const Keys keys = keysOf(session);
    for (const std::string& l : keys.lines) out.line(l, "      ");
    if (keys.lines.empty()) out.line("Nothing to tap here; q quits.");
    out.prompt();
    described = f;
  };
  const auto showProgress = [&] {
    const FrameView view = storyboard.describe(session.frame());
    std::string goOn;
    for (const ControlView& c : view.controls)
      if (c.goesOn) {
        goOn = "  [Enter] " + c.label;
        break;
      }
    // The bar takes what the row leaves, so its end always shows; the go-on key goes first
    // when the row is short, then the title is cut.
    const std::size_t room = out.width() - 1;
    constexpr std::size_t kShortest = 6, kLongest = 20;
    std::string head = "> playing: " + view.where;
    const auto barRoom = [&] {
      const std::size_t used = columns(head) + columns(goOn) + 3;  // " [" and "]"
      return room > used ? room - used : 0;
    };
    if (barRoom() < kShortest) goOn.clear();
    if (barRoom() < kShortest)
      head = cutToColumns(head, room > kShortest + 3 ? room - kShortest - 3 : 1);
    const std::size_t bar = std::clamp(barRoom(), kShortest, kLongest);
    const auto done = static_cast<std::size_t>(session.segmentProgress() * bar);
    out.progress(head + " [" + std::string(done, '#') + std::string(bar - done, '-') + "]" + goOn);
    described = -1;
  };
  const auto refresh = [&] {
    if (session.playing()) {
      showProgress();
    } else if (described != session.frame()) {
      describe();
    }
  };

  session.start();
  out.line(kHelp);
  if (!session.notice().empty()) out.line(session.notice());
  sound.open();

  while (!session.exited()) {
    refresh();
    int timeout = -1;  // a held frame sleeps in poll until a line is typed
    if (const auto wake = session.nextWake()) {
      const auto left = *wake - std::chrono::steady_clock::now();
      timeout = static_cast<int>(
          std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    if (input.hasLine() && !session.playing()) {
      // a line typed ahead is waiting for this held frame
    } else if (!input.ended() || timeout > 0) {
      // Standard input while it lasts, and the stop signals' pipe in any case.
      pollfd p[2] = {{input.ended() ? -1 : 0, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
      ::poll(p, 2, timeout);
    }
    if (stop.caught() && !session.exited()) {
      out.finish();
      session.key();  // as q does
      if (!session.exited()) session.close();
    }
    while (!session.exited()) {
      auto next = input.next();
      if (!next) break;
      if (next->tooLong) {
        out.line("That line is longer than " + std::to_string(LineReader::kMaxLine) +
                 " bytes; it is ignored.");
        if (!session.playing()) out.prompt();
        continue;
      }
      std::string* line = &next->text;
      if (*line == "q" || *line == "Q") {
        out.finish();
        session.key();
        break;
      }
      if (*line == "m" || *line == "M") {
        session.toggleSound();
        out.line(session.soundOn() == false ? "Sound off; m turns it on again."
                                            : "Sound on; m turns it off.");
        if (!session.playing()) out.prompt();
        continue;
      }
      if (*line == "?" || *line == "help") {
        out.line(kHelp);
        if (!session.playing()) out.prompt();
        continue;
      }
      const Keys keys = keysOf(session);
      if (session.playing() && !keys.enter && keys.numbered.empty()) {
        input.putBack(std::move(*next));  // typed ahead: kept for the frame that holds
        break;
      }
      std::optional<ControlId> control;
      if (line->empty()) {
        control = keys.enter;
      } else if (*line == "r" || *line == "R") {
        control = keys.restart;
      } else if (line->size() < 6 && std::all_of(line->begin(), line->end(),
                                                 [](char c) { return c >= '0' && c <= '9'; })) {
        const std::size_t n = std::stoul(*line);
        if (n >= 1 && n <= keys.numbered.size()) control = keys.numbered[n - 1];
      }
      if (!control) {
        if (line->empty()) continue;  // Enter where nothing goes on
        std::string choices = keys.numbered.empty()
                                  ? std::string()
                                  : "a number from 1 to " + std::to_string(keys.numbered.size());
        if (keys.enter) choices = (choices.empty() ? "" : choices + ", ") + "Enter";
        if (keys.restart) choices = (choices.empty() ? "" : choices + ", ") + "r";
        out.line("Type " + (choices.empty() ? std::string() : choices + " or ") +
                 "q to quit (? for help).");
        if (!session.playing()) out.prompt();
        continue;
      }
      const Frame before = session.frame();
      session.tap(*control);
      if (!session.playing() && session.frame() == before) described = -1;
      refresh();
    }
    if (input.drained() && !session.exited()) {
      out.finish();
      session.key();  // the end of input is a key press
    }
    session.step(std::chrono::steady_clock::now());
  }
  out.finish();
  out.line("The story was closed. " + session.nextTime() + ".");
  return 0;
}

}  // namespace story
