// The session every host drives: wake times and due frames on the deadline clock, taps by
// pointer (press and release on one target) under the house ads' overlay, places visited on a
// hub, sound captions that follow the sound state, the welcome-back notice, a hidden page.
#include "player/session.h"

#include <gtest/gtest.h>

#include "player/presentation.h"
#include "shell/memory_store.h"
#include "shell/stream_sinks.h"
#include "test_support.h"

namespace story {
namespace {

using namespace std::chrono_literals;
using testing::builtinStory;

struct NoAdPictures final : HouseAdScreen {
  std::optional<std::string> prepare(HouseAd) override { return std::nullopt; }
  void adsChanged() override {}
};

struct NoLinks final : LinkOpener {
  void open(std::string_view) override {}
};

// One launch on the shipped story with a clock the test moves.
struct Launch {
  explicit Launch(std::optional<std::int64_t> stored = std::nullopt)
      : store(stored ? MemoryCheckpointStore(*stored) : MemoryCheckpointStore()) {
    session.start();
  }
  Rect rectOf(const char* name) {
    const auto id = builtinStory().controls().find(name);
    for (const PlacedControl& p : session.placed())
      if (id && p.control == *id) return p.rect;
    ADD_FAILURE() << name << " is not on stage on frame " << session.frame();
    return {};
  }
  bool click(const char* name) {
    const Rect r = rectOf(name);
    session.pointerPress(r.x + r.w / 2, r.y + r.h / 2);
    return session.pointerRelease(r.x + r.w / 2, r.y + r.h / 2);
  }
  void tap(const char* name) {
    ASSERT_EQ(session.tap(*builtinStory().controls().find(name)), TapResult::Ran) << name;
  }
  // Runs the loop as a host would until `until`, waking only when the session asks to.
  int runUntil(SteadyTime until) {
    int wakes = 0;
    while (auto wake = session.nextWake()) {
      if (*wake > until) break;
      now = std::max(now, *wake);
      session.step(now);
      ++wakes;
    }
    now = until;
    session.step(now);
    return wakes;
  }

  SteadyTime now = SteadyTime{} + 1h;
  testing::RecordingSound sound;
  MemoryCheckpointStore store;
  NoLinks links;
  NoAdPictures screen;
  NullDebugLog log;
  testing::CollectWarnings warnings;
  testing::RecordingTrace trace;
  Storyboard storyboard{builtinStory(), builtinPresentation()};
  Session session{
      builtinStory(), storyboard, Settings{},
      SessionServices{sound, store, links, screen, log, warnings, &trace, [this] { return now; }}};
};

TEST(Session, TheTitleSequencePlaysOnDeadlinesAndTheHeldMenuWakesForNothingButAds) {
  Launch l;
  EXPECT_TRUE(l.session.playing());
  ASSERT_TRUE(l.session.nextWake());
  EXPECT_LE(*l.session.nextWake(), l.now + std::chrono::nanoseconds(1s) / 24 + 1ns);
  // A stall: every frame due by now is entered at once, none skipped.
  l.now += 2s;
  l.session.step(l.now);
  EXPECT_EQ(l.session.frame(), 1 + 48);
  l.runUntil(l.now + 10s);
  EXPECT_EQ(l.session.frame(), 81);
  EXPECT_FALSE(l.session.playing());
  // Held: the interstitial has been shown, nothing else is due.
  EXPECT_TRUE(l.session.ads().interstitialShowing());
  EXPECT_FALSE(l.session.nextWake());
}

TEST(Session, ATapIsAPressAndAReleaseOnOneTargetAndTheInterstitialCoversTheStory) {
  Launch l;
  l.runUntil(l.now + 10s);
  ASSERT_TRUE(l.session.ads().interstitialShowing());
  // Under the interstitial a press on Play lands on the ad, not on Play.
  const Rect play = l.rectOf("ButtonPlay");
  l.session.pointerPress(play.x + 5, play.y + 5);
  EXPECT_EQ(l.session.pressedTarget(), Target{TargetKind::AdBody});
  l.session.pointerCancel();
  const Overlay overlay = l.session.overlay();
  const Rect close = overlay.parts.back().rect;
  l.session.pointerPress(close.x + 5, close.y + 5);
  EXPECT_TRUE(l.session.pointerRelease(close.x + 5, close.y + 5));
  EXPECT_FALSE(l.session.ads().interstitialShowing());
  // Pressed on Play, moved off onto Credits and released there: no tap, and not pressed-looking.
  const Rect credits = l.rectOf("ButtonCredit");
  l.session.pointerPress(play.x + 5, play.y + 5);
  EXPECT_TRUE(l.session.pressedTarget());
  l.session.pointerMove(credits.x + 5, credits.y + 5);
  EXPECT_FALSE(l.session.pressedTarget());
  EXPECT_FALSE(l.session.pointerRelease(credits.x + 5, credits.y + 5));
  EXPECT_EQ(l.session.frame(), 81);
  EXPECT_TRUE(l.click("ButtonPlay"));
  EXPECT_EQ(l.session.frame(), 85);
}

// What a screen reader's buttons reach: what a tap could, in reading order, and nothing under
// a layer that covers the picture.
TEST(Session, OnlyWhatATapCouldReachCanBeActivated) {
  Launch l;
  l.runUntil(l.now + 10s);
  const auto kinds = [&] {
    std::vector<TargetKind> out;
    for (const OverlayPart& part : l.session.reachable()) out.push_back(part.target.kind);
    return out;
  };
  const Target play{TargetKind::Control, *builtinStory().controls().find("ButtonPlay")};
  ASSERT_TRUE(l.session.ads().interstitialShowing());
  EXPECT_EQ(kinds(), (std::vector{TargetKind::AdBody, TargetKind::AdClose}));
  EXPECT_FALSE(l.session.activate(play));
  EXPECT_EQ(l.session.frame(), 81);
  EXPECT_TRUE(l.session.activate(Target{TargetKind::AdClose}));
  EXPECT_FALSE(l.session.ads().interstitialShowing());
  // The banner first, at the top of the picture, then the menu's controls.
  const std::vector<TargetKind> menu = kinds();
  ASSERT_GE(menu.size(), 3U);
  EXPECT_EQ(menu.front(), TargetKind::Banner);
  EXPECT_EQ(l.session.reachable()[1].target, play);
  // The maker's page, opened from the banner, covers the menu until it is closed.
  EXPECT_TRUE(l.session.activate(Target{TargetKind::Banner}));
  EXPECT_EQ(kinds(), (std::vector{TargetKind::PageVisit, TargetKind::PageClose}));
  EXPECT_FALSE(l.session.activate(play));
  EXPECT_TRUE(l.session.activate(Target{TargetKind::PageClose}));
  EXPECT_TRUE(l.session.activate(play));
  EXPECT_EQ(l.session.frame(), 85);
}

TEST(Session, AHubRemembersThePlacesVisitedInThisRun) {
  Launch l(691);
  EXPECT_EQ(l.session.frame(), 691);
  const ControlId place = *builtinStory().controls().find("navigation1");
  EXPECT_FALSE(l.session.visited(691, place));
  l.tap("navigation1");
  // The sub-scene runs back to the hub.
  for (int i = 0; i < 40 && l.session.frame() != 691; ++i) {
    const auto button = builtinStory().controls().find("button");
    if (l.session.tap(*button) != TapResult::Ran) break;
  }
  ASSERT_EQ(l.session.frame(), 691);
  EXPECT_TRUE(l.session.visited(691, place));
  EXPECT_TRUE(l.session.screen().visited(place));
}

TEST(Session, CaptionsFollowTheSoundsAndTheirEnds) {
  Launch l(96);
  for (const char* c : {"button", "button", "buttontest"}) l.tap(c);  // 111, 112 cues TrackRoom
  ASSERT_EQ(l.session.sounds().size(), 1u);
  EXPECT_EQ(l.session.sounds()[0].asset, "TrackRoom");
  EXPECT_FALSE(l.session.sounds()[0].ends) << "a track that loops on is captioned until stopped";
  for (const char* c : {"button", "button", "button", "button", "one2", "button", "button"})
    l.tap(c);
  ASSERT_EQ(l.session.frame(), 125);
  ASSERT_EQ(l.session.sounds().size(), 2u);
  EXPECT_EQ(l.session.sounds()[1].kind, SoundKind::Correct);
  // The sting plays through: its caption goes by itself, and the session wakes for that.
  ASSERT_TRUE(l.session.nextWake());
  l.runUntil(l.now + 1s);
  EXPECT_EQ(l.session.sounds().size(), 1u);
  // A silence takes every caption down (frame 142 silences the room music).
  for (int i = 0; i < 40 && l.session.frame() < 142; ++i)
    l.session.tap(*builtinStory().controls().find("button"));
  ASSERT_EQ(l.session.frame(), 142);
  EXPECT_TRUE(l.session.sounds().empty());
}

TEST(Session, AResumedLaunchSaysWelcomeBackForAMomentAndAFirstLaunchDoesNot) {
  Launch first;
  EXPECT_EQ(first.session.notice(), "");
  Launch again(243);
  EXPECT_EQ(again.session.frame(), 243);
  EXPECT_NE(again.session.notice().find("Welcome back"), std::string::npos);
  EXPECT_NE(again.session.notice().find("Episode 2"), std::string::npos);
  again.runUntil(again.now + Session::kWelcomeBack + 1ms);
  EXPECT_EQ(again.session.notice(), "");
  // The notice changes nothing in the trace or the store.
  EXPECT_EQ(again.trace.joined().find("Welcome"), std::string::npos);
}

TEST(Session, AHiddenPageSkipsNoFrameAndEntersNoneTwice) {
  Launch l;
  l.runUntil(l.now + 1s);
  const Frame before = l.session.frame();
  l.session.suspend(l.now);
  EXPECT_FALSE(l.session.nextWake());
  l.now += 30s;
  l.session.step(l.now);
  EXPECT_EQ(l.session.frame(), before);
  l.session.resume(l.now);
  l.runUntil(l.now + 500ms);
  EXPECT_EQ(l.session.frame(), before + 12);
  std::vector<int> entered;
  for (const std::string& line : l.trace.lines)
    if (line.rfind("enter ", 0) == 0) entered.push_back(std::stoi(line.substr(6)));
  for (std::size_t i = 1; i < entered.size(); ++i) EXPECT_EQ(entered[i], entered[i - 1] + 1);
}

TEST(Session, ThePlaySegmentsProgressOnlyGoesForward) {
  Launch l;
  double last = 0;
  while (l.session.playing()) {
    l.now += std::chrono::nanoseconds(1s) / 24 + 1ns;
    l.session.step(l.now);
    if (!l.session.playing()) break;
    EXPECT_GE(l.session.segmentProgress(), last) << "frame " << l.session.frame();
    last = l.session.segmentProgress();
  }
  EXPECT_GT(last, 0.9);
}

TEST(Session, AKeyPressEndsItThroughHandleBackAndAClosedWindowEndsTheTraceWithExit) {
  Launch pressed;
  pressed.session.key();
  EXPECT_TRUE(pressed.session.exited());
  EXPECT_FALSE(pressed.session.nextWake());
  Launch closed;
  closed.session.close();
  EXPECT_TRUE(closed.session.exited());
  EXPECT_EQ(closed.trace.lines.back(), "exit");
}

}  // namespace
}  // namespace story
