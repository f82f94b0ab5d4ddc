// The session every host drives: wake times and due frames on the deadline clock, taps by
// pointer (press and release on one target) under the house ads' overlay, places visited on a
// hub, sound captions that follow the sound state and say what each sound means where it plays,
// the welcome-back notice, the sound switch, the menu's and the end's words, a hidden page.
#include "player/session.h"

#include <gtest/gtest.h>

#include "player/presentation.h"
#include "player/reader_text.h"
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

struct FakeSoundSwitch final : SoundSwitch {
  bool isMuted = false;
  int changes = 0;
  bool muted() const override { return isMuted; }
  void setMuted(bool m) override {
    isMuted = m;
    ++changes;
  }
};

// One launch on the shipped story with a clock the test moves.
struct Launch {
  explicit Launch(std::optional<std::int64_t> stored = std::nullopt, bool withSwitch = false)
      : withSwitch(withSwitch),
        store(stored ? MemoryCheckpointStore(*stored) : MemoryCheckpointStore()) {
    session.start();
  }
  SessionServices services() {
    SessionServices s{sound, store, links, screen, log, warnings, &trace, [this] { return now; }};
    if (withSwitch) s.soundSwitch = &soundSwitch;
    return s;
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

  bool withSwitch;
  SteadyTime now = SteadyTime{} + 1h;
  FakeSoundSwitch soundSwitch;
  testing::RecordingSound sound;
  MemoryCheckpointStore store;
  NoLinks links;
  NoAdPictures screen;
  NullDebugLog log;
  testing::CollectWarnings warnings;
  testing::RecordingTrace trace;
  Storyboard storyboard{builtinStory(), builtinPresentation()};
  Session session{builtinStory(), storyboard, Settings{}, services()};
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
  EXPECT_FALSE(l.session.ads().interstitialShowing()) << "the advert covers the titles";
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
  EXPECT_EQ(l.session.sounds()[0].caption, "\u266a calm music in the room");
  EXPECT_FALSE(l.session.sounds()[0].ends) << "a track that loops on is captioned until stopped";
  for (const char* c : {"button", "button", "button", "button", "one2", "button", "button"})
    l.tap(c);
  ASSERT_EQ(l.session.frame(), 125);
  ASSERT_EQ(l.session.sounds().size(), 2u);
  EXPECT_EQ(l.session.sounds()[1].kind, SoundKind::Correct);
  EXPECT_EQ(l.session.sounds()[1].caption, "\u2713 good choice");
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

// The same sting means an answer only on a choice point's branch: on the menu's buttons and in
// the prelude it is a plain chime, and a sting that plays on past its branch keeps its caption.
TEST(Session, AStingIsCaptionedByWhatItMeansWhereItPlays) {
  Launch l;
  l.runUntil(l.now + 10s);
  ASSERT_EQ(l.session.frame(), 81);
  EXPECT_TRUE(l.session.activate(Target{TargetKind::AdClose}));
  const auto captions = [&] {
    std::vector<std::string> out;
    for (const LiveSound& s : l.session.sounds()) out.push_back(s.caption);
    return out;
  };
  l.tap("ButtonCredit");  // 83 cues betul
  ASSERT_EQ(l.session.sounds().size(), 1u);
  EXPECT_EQ(l.session.sounds()[0].kind, SoundKind::Chime);
  EXPECT_EQ(captions(), (std::vector<std::string>{"\u266a chime"}));
  l.tap("BackButton");
  l.tap("ButtonPlay");  // 85 silences and cues betul
  EXPECT_EQ(captions(), (std::vector<std::string>{"\u266a chime"}));
  for (const char* c : {"button", "button", "button", "button", "buttontest", "button", "button",
                        "button", "button", "one1", "button", "button"})
    l.tap(c);
  ASSERT_EQ(l.session.frame(), 121);  // option 1's branch ends on salah
  EXPECT_EQ(l.session.sounds().back().kind, SoundKind::Wrong);
  EXPECT_EQ(l.session.sounds().back().caption, "\u2717 poor choice");
  l.tap("button");  // on to the rejoin frame: salah keeps no slot and plays on
  ASSERT_EQ(l.session.frame(), 131);
  EXPECT_EQ(l.session.sounds().back().caption, "\u2717 poor choice");
}

// The switch lies over the story under the banner, reachable after it and before the controls,
// and under an advert's cover; it mutes through the host and the story does not notice.
TEST(Session, TheSoundSwitchMutesThroughTheHostAndLeavesTheTraceAsItWas) {
  Launch plain(96), switched(96, true);
  EXPECT_FALSE(plain.session.soundOn());
  EXPECT_EQ(switched.session.soundOn(), true);
  const auto& parts = switched.session.reachable();
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[0].target.kind, TargetKind::Banner);
  EXPECT_EQ(parts[1].target, Target{TargetKind::SoundSwitch});
  const Rect r = kSoundSwitch;
  switched.session.pointerPress(r.x + 5, r.y + 5);
  EXPECT_TRUE(switched.session.pointerRelease(r.x + 5, r.y + 5));
  EXPECT_TRUE(switched.soundSwitch.isMuted);
  EXPECT_EQ(switched.session.screen().soundOn, false);
  for (Launch* l : {&plain, &switched})
    for (const char* c : {"button", "button", "buttontest"}) l->tap(c);  // 112 cues TrackRoom
  EXPECT_EQ(switched.trace.joined(), plain.trace.joined());
  EXPECT_EQ(switched.sound.played, plain.sound.played) << "a muted cue is still a cue";
  EXPECT_EQ(switched.session.sounds().size(), 1u) << "and still captioned";
  EXPECT_TRUE(switched.session.activate(Target{TargetKind::SoundSwitch}));
  EXPECT_FALSE(switched.soundSwitch.isMuted);
  EXPECT_EQ(switched.soundSwitch.changes, 2);
}

// A screen reader meets the controls in the order a player sees them: on hub 691 the three
// places row by row, then the way out below them.
TEST(Session, TheControlsAreReachedInTheirOrderOnScreen) {
  Launch l(691);
  std::vector<std::string> names;
  for (const OverlayPart& p : l.session.reachable())
    if (p.target.kind == TargetKind::Control)
      names.push_back(builtinStory().controls().name(p.target.control));
  std::vector<std::string> shown;
  for (const ControlView& c : l.storyboard.describe(691).controls)
    shown.push_back(builtinStory().controls().name(c.control));
  EXPECT_EQ(names, shown);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[names.size() - 2], "navigation3") << "the way out comes after the places";
}

// After Restart the menu says that Play starts episode 1 again and the saved place stays until
// episode 1 saves; the end says where the next launch opens the story.
TEST(Session, TheMenuAndTheEndSayWhereTheNextLaunchOpensTheStory) {
  Launch first;
  first.runUntil(first.now + 10s);
  EXPECT_EQ(first.session.what(), "Tap Play to begin");
  EXPECT_EQ(first.session.nextTime(), "Next time: the story starts from the beginning");
  Launch l(691);
  EXPECT_EQ(l.session.nextTime(), "Next time: Episode 6 of 16");
  l.tap("restart");
  l.runUntil(l.now + 10s);
  ASSERT_EQ(l.session.frame(), 81);
  EXPECT_EQ(l.session.what(),
            "Play starts Episode 1 again. Your saved place, Episode 6 of 16, stays until Episode "
            "1 saves its own");
  EXPECT_EQ(l.session.screen().what, l.session.what());
  EXPECT_EQ(l.session.nextTime(), "Next time: Episode 6 of 16");
  EXPECT_TRUE(l.session.activate(Target{TargetKind::AdClose}));
  for (const char* c : {"ButtonPlay", "button", "button"}) l.tap(c);
  ASSERT_EQ(l.session.frame(), 96);
  EXPECT_EQ(l.session.nextTime(), "Next time: Episode 1 of 16");
  EXPECT_EQ(l.store.get(kCheckpointKey).integer, 96);
}

// What a screen reader is told: sentences, each ended by one mark, its own where it has one.
TEST(Session, TheScreenReadersWordsAreSentencesWithOneMarkEach) {
  struct Case {
    std::optional<std::int64_t> stored;
    std::vector<const char*> taps;
    std::string said;
  };
  const Case cases[] = {
      {std::nullopt, {}, "Main menu. Tap Play to begin."},
      {96, {}, "Episode 1 of 16. Dialogue. 1 / 7."},
      {96,
       {"button", "button", "buttontest", "button", "button", "button", "button"},
       "Episode 1 of 16. Choice point 1."},
      {2294,
       {"button", "button", "button", "button", "button", "button", "button", "buttonawake",
        "navigation1", "navigation2", "navigation2", "button", "button", "buttonashley", "button",
        "button"},
       "Episode 17: route selection. Take the Ashley route?"},
  };
  for (const Case& c : cases) {
    Launch l(c.stored);
    l.runUntil(l.now + 10s);
    l.session.activate(Target{TargetKind::AdClose});
    for (const char* t : c.taps) {
      l.tap(t);
      l.runUntil(l.now + 10s);
    }
    ReaderText reader;
    reader.description(l.session, l.storyboard);  // a resumed launch's welcome, said once
    EXPECT_EQ(reader.description(l.session, l.storyboard), c.said) << "frame " << l.session.frame();
  }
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
  // The advert waits a few seconds into a relaunch, past the notice, and then shows at once.
  EXPECT_FALSE(again.session.ads().interstitialShowing());
  again.runUntil(again.now + Session::kAdAfterRelaunch - Session::kWelcomeBack);
  EXPECT_TRUE(again.session.ads().interstitialShowing());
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
