// The story in a terminal, for a machine without a display: each held frame is described with
// its controls numbered, a typed number taps one, and play segments run at the frame rate.
//
// Implements: the timeline player on standard input and output (a one-line progress while a
// segment plays, on a terminal), the house-ad screen as a printed banner line, key presses
// ("q" or end of input). Does not: draw pictures or show a full-screen advertisement.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "hosts/posix/xdg_link_opener.h"
#include "hosts/sdl/mixer_sound.h"
#include "hosts/terminal/terminal_player.h"
#include "player/frame_clock.h"
#include "player/house_ads.h"
#include "player/placement.h"
#include "player/storyboard.h"
#include "shell/key_handlers.h"
#include "shell/main.h"
#include "shell/stream_sinks.h"

namespace story {

namespace {

struct TerminalScreen final : HouseAdScreen {
  std::ostream& out;
  explicit TerminalScreen(std::ostream& o) : out(o) {}
  std::optional<std::string> prepare(HouseAd ad) override {
    if (ad == HouseAd::Interstitial) return "the terminal cannot show a full-screen advertisement";
    out << "[house ad] More stories from the maker, on the maker's page\n";
    return std::nullopt;
  }
  void adsChanged() override {}
};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  std::size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  return s.substr(start);
}

// Everything the terminal adapter holds.
struct Terminal {
  const SceneTable& table;
  Storyboard storyboard;
  LayoutFile noLayout;
  std::ostream& out;
  bool tty = ::isatty(1) == 1;
  bool progressShown = false;
  Frame described = -1;
  std::string input;  // bytes read, not yet a whole line
  bool endOfInput = false;

  Terminal(const SceneTable& t, std::ostream& o)
      : table(t), storyboard(t, builtinPresentation()), out(o) {}

  // The controls on stage in reading order: top to bottom, left to right, as the window has them.
  std::vector<ControlId> numbered(Frame f) const {
    std::vector<PlacedControl> placed =
        placeControls(f, table.stage(f), table.controls(), storyboard.presentation(), noLayout);
    std::stable_sort(placed.begin(), placed.end(),
                     [](const PlacedControl& a, const PlacedControl& b) {
                       return a.rect.y != b.rect.y ? a.rect.y < b.rect.y : a.rect.x < b.rect.x;
                     });
    std::vector<ControlId> ids;
    for (const PlacedControl& p : placed) ids.push_back(p.control);
    return ids;
  }

  void endProgress() {
    if (progressShown) out << '\n';
    progressShown = false;
  }

  void describeHeld(Frame f) {
    endProgress();
    const FrameView art = storyboard.describe(f);
    out << "\n[frame " << f << "] " << art.where << " - " << art.what << '\n';
    if (!art.position.empty()) out << "  " << art.position << '\n';
    const std::vector<ControlId> ids = numbered(f);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& name = table.controls().name(ids[i]);
      out << "  " << (i + 1) << ") " << storyboard.presentation().controlLabel(name) << "  ("
          << name << ")\n";
    }
    out << (ids.empty() ? "Nothing to tap here; q quits.\n" : "Type a number to tap, q to quit.\n")
        << "> " << std::flush;
    described = f;
  }

  void showProgress(Frame f) {
    const FrameView art = storyboard.describe(f);
    if (!tty) return;
    std::string line = "\r\x1b[2K> playing " + art.where + ", frame " + std::to_string(f);
    const std::vector<ControlId> ids = numbered(f);
    for (std::size_t i = 0; i < ids.size(); ++i)
      line += "  [" + std::to_string(i + 1) + "] " +
              storyboard.presentation().controlLabel(table.controls().name(ids[i]));
    out << line << std::flush;
    progressShown = true;
    described = -1;
  }

  // Reads what is there; whole lines out, or nothing. Sets endOfInput at the end.
  std::optional<std::string> readLine() {
    for (;;) {
      if (auto nl = input.find('\n'); nl != std::string::npos) {
        std::string line = input.substr(0, nl);
        input.erase(0, nl + 1);
        return trimmed(line);
      }
      if (endOfInput) {
        if (input.empty()) return std::nullopt;
        std::string line = trimmed(input);
        input.clear();
        return line;
      }
      pollfd p{0, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return std::nullopt;
      char buf[512];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        endOfInput = true;
        continue;
      }
      input.append(buf, static_cast<std::size_t>(n));
    }
  }
};

}  // namespace

int runTerminal(const SceneTable& table, const Settings& settings, CheckpointStore& store,
                const PlayerOptions& options) {
  StreamWarnings warnings(std::cerr);
  Terminal term(table, std::cout);
  TerminalScreen screen(std::cout);
  SdlSoundPlayer sound(options.assets.empty() ? std::filesystem::path() : options.assets / "sounds",
                       warnings);
  XdgLinkOpener links(warnings);
  HouseAdClient ads(screen, links, advertiserUrl(settings));
  KeyHandlers app;
  StreamDebugLog log(std::cerr);
  StreamTrace trace(std::cerr);
  Main main(
      table, settings,
      Platform{sound, store, ads, links, app, log, warnings, options.trace ? &trace : nullptr});
  Playhead& playhead = main.playhead();
  FrameClock clock(kFrameRate);

  main.enterFirstFrame();
  if (playhead.playing()) clock.startSegment(std::chrono::steady_clock::now());
  sound.open();

  const auto refresh = [&] {
    if (playhead.playing()) {
      term.showProgress(playhead.current());
    } else if (term.described != playhead.current()) {
      term.describeHeld(playhead.current());
    }
  };
  while (!app.exited()) {
    refresh();
    std::optional<SteadyTime> wake;
    if (playhead.playing()) wake = clock.nextDeadline();
    if (auto due = ads.nextDue(); due && (!wake || *due < *wake)) wake = due;
    int timeout = -1;  // a held frame sleeps in poll until a line is typed
    if (wake) {
      const auto left = *wake - std::chrono::steady_clock::now();
      timeout = static_cast<int>(
          std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    }
    if (term.input.find('\n') != std::string::npos && !playhead.playing()) {
      // a line typed ahead is waiting for this held frame
    } else if (!term.endOfInput) {
      pollfd p{0, POLLIN, 0};
      ::poll(&p, 1, timeout);
    } else if (timeout > 0) {
      ::poll(nullptr, 0, timeout);
    }
    while (!app.exited()) {
      auto line = term.readLine();
      if (!line) break;
      if (line->empty()) continue;
      if (*line == "q" || *line == "Q") {
        term.endProgress();
        app.pressKey();
        break;
      }
      const std::vector<ControlId> ids = term.numbered(playhead.current());
      if (ids.empty() && playhead.playing()) {  // typed ahead: kept for the frame that holds
        term.input.insert(0, *line + "\n");
        break;
      }
      std::size_t n = 0;
      const bool number =
          std::all_of(line->begin(), line->end(), [](char c) { return c >= '0' && c <= '9'; }) &&
          line->size() < 6;
      if (number) n = std::stoul(*line);
      if (!number || n < 1 || n > ids.size()) {
        term.endProgress();
        std::cout << "Type a number from 1 to " << ids.size() << ", or q to quit.\n> "
                  << std::flush;
        continue;
      }
      const Frame before = playhead.current();
      const bool wasPlaying = playhead.playing();
      playhead.tap(ids[n - 1]);
      if (playhead.playing() && (playhead.current() != before || !wasPlaying))
        clock.startSegment(std::chrono::steady_clock::now());
      if (!playhead.playing() && playhead.current() == before) term.described = -1;
      refresh();
    }
    if (term.endOfInput && term.input.empty() && !app.exited()) {
      term.endProgress();
      app.pressKey();  // end of input is a key press
    }
    if (app.exited()) break;
    ads.deliverDue();
    if (playhead.playing()) {
      const std::int64_t due = clock.due(std::chrono::steady_clock::now());
      for (std::int64_t i = 0; i < due && playhead.playing() && !app.exited(); ++i) {
        playhead.tick();
        clock.stepped();
      }
    }
  }
  term.endProgress();
  std::cout << std::flush;
  return 0;
}

}  // namespace story
