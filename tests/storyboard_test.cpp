// The generated storyboard: every frame tells the player where they are, what the frame is and
// how far along, and labels its controls in the player's words.
#include "player/storyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <set>
#include <sstream>

#include "story_walk.h"
#include "test_support.h"

namespace story {
namespace {

using testing::builtinStory;

// Built on the first call and then shared, so tests that walk the whole timeline do not build a
// storyboard for each frame.
const Storyboard& builtinBoard() {
  static const Storyboard board(builtinStory(), builtinPresentation());
  return board;
}

std::string lower(std::string s) {
  // The cast to unsigned char matters because std::tolower is undefined for negative values, which
  // a plain char can hold for bytes outside ASCII.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(Storyboard, TheShippedStorySaysWhereWhatAndHowFarAlong) {
  struct Case {
    Frame frame;
    ScreenKind kind;
    int episode;
    const char* where;
    const char* what;
    const char* position;
  };
  using K = ScreenKind;
  const Case cases[] = {
      {1, K::TitleSequence, 0, "Title sequence", "Opening titles", ""},
      {37, K::TitleSequence, 0, "Title sequence", "Opening titles", ""},
      {81, K::MainMenu, 0, "Main menu", "Tap Play to begin", ""},
      {83, K::CreditsScreen, 0, "Credits", "With thanks to the sources of the pictures and music",
       ""},
      {85, K::Prelude, 0, "Play prelude", "Dialogue", "1 / 2"},
      {91, K::Prelude, 0, "Play prelude", "Dialogue", "2 / 2"},
      {96, K::Episode, 1, "Episode 1 of 16", "Dialogue", "1 / 7"},
      {113, K::Episode, 1, "Episode 1 of 16", "Dialogue", "4 / 7"},
      {114, K::Episode, 1, "Episode 1 of 16", "Dialogue", "5 / 7"},
      {116, K::Episode, 1, "Episode 1 of 16", "Dialogue", "7 / 7"},
      {117, K::Episode, 1, "Episode 1 of 16", "Choice point 1", ""},
      {120, K::Episode, 1, "Episode 1 of 16", "Dialogue", "Option 1 of choice point 1 · 2 / 3"},
      {123, K::Episode, 1, "Episode 1 of 16", "Dialogue", "Option 2 of choice point 1 · 1 / 3"},
      {131, K::Episode, 1, "Episode 1 of 16", "Dialogue", "1 / 12"},
      {132, K::Episode, 1, "Episode 1 of 16", "Dialogue", "2 / 12"},
      {141, K::Episode, 1, "Episode 1 of 16", "Dialogue", "11 / 12"},
      {150, K::Episode, 1, "Episode 1 of 16", "Playing", ""},
      {691, K::Episode, 6, "Episode 6 of 16", "Explore: pick a place or a person",
       "Exploring spot 1 of 3 in this episode"},
      {693, K::Episode, 6, "Episode 6 of 16", "Sub-scene", "1 / 2"},
      {694, K::Episode, 6, "Episode 6 of 16", "Sub-scene", "2 / 2"},
      {696, K::Episode, 6, "Episode 6 of 16", "Dialogue", "1 / 6"},
      {2305, K::RouteSelection, 17, "Episode 17: route selection",
       "Explore: pick a place or a person", "Exploring spot 2 of 9 before the routes"},
      {2310, K::RouteSelection, 17, "Episode 17: route selection", "Sub-scene", "4 / 10"},
      {2335, K::RouteSelection, 17, "Episode 17: route selection", "Take the Eliza route?", ""},
      {2356, K::RouteSelection, 17, "Episode 17: route selection", "Take the Ashley route?", ""},
      {2367, K::RouteSelection, 17, "Episode 17: route selection", "Take the Leon route?", ""},
      {2383, K::Route, 17, "Ashley route", "Choice point 34A", ""},
      {2813, K::Route, 17, "Eliza route", "Choice point 34E", ""},
      {3280, K::CutScene, 2, "Episode 2 of 16", "Cut-scene", ""},
      {3358, K::CutScene, 12, "Episode 12 of 16", "Cut-scene, part 1 of 2", ""},
      {3380, K::CutScene, 12, "Episode 12 of 16", "Cut-scene, part 2 of 2", ""},
      {3466, K::Ending, 17, "Ending: Ashley route, love path", "Ending", ""},
      {3631, K::Ending, 17, "Ending: Ashley route, sad path", "Ending, part 1 of 2", ""},
      {3713, K::Ending, 17, "Ending: Ashley route, sad path", "Ending, part 2 of 2", ""},
      {3898, K::Ending, 17, "Ending: Eliza route, favoured path", "Ending, part 3 of 4", ""},
      {4465, K::ClosingCredits, 0, "Closing credits", "The end: thank you for playing", ""},
      {builtinStory().lastFrame() + 1, K::ClosingCredits, 0, "Closing credits",
       "The end: thank you for playing", ""},
  };
  for (const Case& c : cases) {
    const FrameView v = builtinBoard().describe(c.frame);
    EXPECT_EQ(v.kind, c.kind) << "frame " << c.frame;
    EXPECT_EQ(v.episode, c.episode) << "frame " << c.frame;
    EXPECT_EQ(v.where, c.where) << "frame " << c.frame;
    EXPECT_EQ(v.what, c.what) << "frame " << c.frame;
    EXPECT_EQ(v.position, c.position) << "frame " << c.frame;
  }
}

TEST(Storyboard, CheckpointsAreTheFramesWhereAnEpisodeBegins) {
  for (Frame f : {96, 243, 1929, 2294}) EXPECT_TRUE(builtinBoard().describe(f).checkpoint) << f;
  // Frame 2295 directly follows a checkpoint, and 111 and 117 lie inside episode 1, so the flag
  // must mark the opening frame alone and not the whole episode.
  for (Frame f : {1, 81, 111, 117, 2295}) EXPECT_FALSE(builtinBoard().describe(f).checkpoint) << f;
}

// Hub 691: three places open sub-scenes that come back, one leads on into the episode.
TEST(Storyboard, AHubNumbersItsPlacesAndMarksThePlaceThatLeadsOn) {
  const FrameView v = builtinBoard().describe(691);
  EXPECT_TRUE(builtinBoard().isHub(691));
  EXPECT_FALSE(builtinBoard().isHub(693));
  std::vector<std::string> places, goesOn;
  for (const ControlView& c : v.controls) {
    if (c.role == ControlRole::Place && !c.goesOn) places.push_back(c.label);
    if (c.goesOn) goesOn.push_back(builtinStory().controls().name(c.control) + " " + c.label);
  }
  EXPECT_EQ(places, (std::vector<std::string>{"Place 1", "Place 2", "Place 3"}));
  EXPECT_EQ(goesOn, (std::vector<std::string>{"navigation3 Leave and go on"}));
  // It stands apart, below the places, and nowhere near where Next stands on a dialogue frame,
  // so a player tapping on quickly does not leave the hub unseen.
  ASSERT_EQ(builtinBoard().setApart(691), builtinStory().controls().find("navigation3"));
  int lowestPlace = 0;
  Rect leave;
  for (const PlacedControl& p : builtinBoard().place(691, LayoutFile{})) {
    if (p.control == *builtinBoard().setApart(691))
      leave = p.rect;
    else if (builtinPresentation().controlRole(builtinStory().controls().name(p.control)) ==
             ControlRole::Place)
      lowestPlace = std::max(lowestPlace, p.rect.y + p.rect.h);
  }
  EXPECT_GT(leave.y, lowestPlace + 100);
  const Rect next = builtinBoard().place(96, LayoutFile{}).front().rect;  // button on 96
  ASSERT_EQ(builtinBoard().place(96, LayoutFile{}).front().control,
            builtinStory().controls().find("button"));
  const bool apart = leave.x + leave.w <= next.x || next.x + next.w <= leave.x ||
                     leave.y + leave.h <= next.y || next.y + next.h <= leave.y;
  EXPECT_TRUE(apart) << "the way out of the hub lies where Next stands";
  // A hub of a network whose places all stay in it has nothing that leads on.
  for (const ControlView& c : builtinBoard().describe(2305).controls) EXPECT_FALSE(c.goesOn);
  EXPECT_FALSE(builtinBoard().setApart(2305));
}

// Every control of every frame, where the player meets it (a hub's way out set apart), is at
// least 44x44 px on the smallest phone, and none lies under another, the sound switch or the
// captions' row.
TEST(Storyboard, EveryControlIsLargeEnoughToTapAndClearOfTheSoundSwitch) {
  const SceneTable& table = builtinStory();
  const auto apart = [](const Rect& a, const Rect& b) {
    return a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
  };
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    const std::vector<PlacedControl> placed = builtinBoard().place(f, LayoutFile{});
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Rect& r = placed[i].rect;
      const std::string where =
          "frame " + std::to_string(f) + ": " + table.controls().name(placed[i].control);
      EXPECT_GE(std::min(r.w, r.h), kMinTarget) << where << " is too small to tap";
      EXPECT_TRUE(apart(r, kSoundSwitch)) << where << " lies under the sound switch";
      EXPECT_TRUE(apart(r, kCaptionRow)) << where << " lies under the captions";
      for (std::size_t j = i + 1; j < placed.size(); ++j)
        EXPECT_TRUE(apart(r, placed[j].rect))
            << where << " overlaps " << table.controls().name(placed[j].control);
    }
  }
  EXPECT_GE(std::min(kSoundSwitch.w, kSoundSwitch.h), kMinTarget);
  EXPECT_GE(kSoundSwitch.y, kBannerHeight);
}

TEST(Storyboard, ControlsComeInReadingOrder) {
  // The frames cover a menu, a choice point, two hubs and a route confirmation, which are screens
  // with different arrangements of controls.
  for (Frame f : {81, 117, 691, 2305, 2335}) {
    const FrameView v = builtinBoard().describe(f);
    const std::vector<PlacedControl> placed = builtinBoard().place(f, LayoutFile{});
    // The described and the placed controls must agree in number before their order means
    // anything.
    ASSERT_EQ(v.controls.size(), placed.size()) << "frame " << f;
    const auto rectOf = [&](ControlId c) {
      for (const PlacedControl& p : placed)
        if (p.control == c) return p.rect;
      return Rect{};
    };
    for (std::size_t i = 1; i < v.controls.size(); ++i) {
      const Rect a = rectOf(v.controls[i - 1].control), b = rectOf(v.controls[i].control);
      // Top to bottom, then left to right where the tops are exactly equal. A control at x 10, y
      // 200 may precede one at x 300, y 200, but not the reverse, and two at the same point fail
      // as well.
      EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << "frame " << f << ", control " << i;
    }
  }
}

// Only the controls whose names are already the player's words may show them.
TEST(Storyboard, NoLabelOnAnyFrameIsAControlsInternalName) {
  const std::set<std::string> playerWords = {"Play",    "Credits",  "Back",      "Skip",
                                             "Restart", "Facebook", "Instagram", "Twitter",
                                             "Clker",   "JewelBeat"};
  const SceneTable& table = builtinStory();
  std::set<std::string> checked;
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    for (const ControlView& c : builtinBoard().describe(f).controls) {
      const std::string& name = table.controls().name(c.control);
      std::string bare = lower(name);
      // "buttontest" is also compared as "test", so a label that only drops the prefix is caught.
      // The length check leaves a plain "button" whole instead of cutting it to nothing.
      if (bare.rfind("button", 0) == 0 && bare.size() > 6) bare.erase(0, 6);
      ASSERT_FALSE(c.label.empty()) << "frame " << f << ": " << name;
      // The exemption matches the label exactly, capitals included, while the comparisons below
      // ignore case.
      if (playerWords.contains(c.label)) continue;
      EXPECT_NE(lower(c.label), lower(name)) << "frame " << f;
      EXPECT_NE(lower(c.label), bare) << "frame " << f << ": " << name;
    }
  }
  // These names would give "test" and "awake" if the label were made from them. Using at() turns a
  // frame without controls into a reported failure instead of undefined behaviour.
  EXPECT_EQ(builtinBoard().describe(112).controls.at(0).label, "Go on");   // buttontest
  EXPECT_EQ(builtinBoard().describe(2301).controls.at(0).label, "Go on");  // buttonawake
}

// Numbers in a view are episode numbers, parts and positions; a frame's own number is never one
// of them (from frame 100 on, where it cannot be a position by chance).
TEST(Storyboard, NoViewShowsItsFrameNumber) {
  const SceneTable& table = builtinStory();
  for (Frame f = 100; f <= table.lastFrame(); ++f) {
    const FrameView v = builtinBoard().describe(f);
    std::istringstream words(v.where + " " + v.what + " " + v.position);
    // Words are split at spaces and compared whole, so "4 / 7" gives "4", "/" and "7", and a
    // number that merely contains the frame's digits does not count. Control labels are not part
    // of the text examined.
    for (std::string w; words >> w;) EXPECT_NE(w, std::to_string(f)) << "frame " << f;
  }
}

// Every tap a player can make, from a first launch and from a resume at each checkpoint, up to
// the next checkpoint saved: the frame held on, the control and the frame held on after it.
struct Tap {
  Frame from;
  ControlId control;
  // Equal to `from` when the tap leaves the playhead on the same frame.
  Frame to;
};
std::vector<Tap> everyTap(const SceneTable& table) {
  std::vector<Tap> taps;
  // The empty entry stands for a first launch with nothing stored; the others resume at each
  // checkpoint of the table.
  std::vector<std::optional<Frame>> starts = {std::nullopt};
  for (Frame c : table.checkpointFrames()) starts.emplace_back(c);
  for (const std::optional<Frame>& start : starts) {
    std::deque<std::vector<std::string>> queue{{}};
    // Fresh for each start, because where a walk stops depends on the checkpoint it began with,
    // and the state key does not include that.
    std::set<std::string> seen;
    while (!queue.empty()) {
      const std::vector<std::string> path = std::move(queue.front());
      queue.pop_front();
      testing::StoryRig rig(table, start);
      for (const std::string& control : path) rig.tapAndWait(control);
      if (!seen.insert(rig.stateKey()).second) continue;
      const auto saved = rig.storedCheckpoint();
      // The launch state is explored even if entering it has already saved a checkpoint, otherwise
      // that walk could end before its first tap. After a tap, a first launch stops at any stored
      // checkpoint, while a resume stops only at one that differs from its own.
      if (!path.empty() && saved && (!start || *saved != *start)) continue;
      const Frame from = rig.playhead().current();
      for (const std::string& control : rig.stage()) {
        if (control == "restart") continue;
        // A second rig takes the tap, so the first one stays in the state whose controls are being
        // listed.
        testing::StoryRig next(table, start);
        for (const std::string& c : path) next.tapAndWait(c);
        next.tapAndWait(control);
        // Recorded before the longer path is examined, so the tap that saves the next checkpoint
        // is included although nothing is explored after it.
        taps.push_back({from, *table.controls().find(control), next.playhead().current()});
        std::vector<std::string> longer = path;
        longer.push_back(control);
        queue.push_back(std::move(longer));
      }
    }
  }
  return taps;
}

TEST(Storyboard, EveryGoOnTapOfTheShippedStoryChangesWhatThePlayerReads) {
  const SceneTable& table = builtinStory();
  const std::vector<Tap> taps = everyTap(table);
  std::set<Frame> held;
  for (const Tap& t : taps) held.insert(t.from);
  // Guards against a walk that ends early: the checks below would pass easily on a handful of
  // frames, so a route confirmation, an ending and a hub must be among those reached.
  ASSERT_TRUE(held.contains(2335) && held.contains(3631) && held.contains(691));
  for (Frame f : held) {
    const FrameView v = builtinBoard().describe(f);
    EXPECT_FALSE(v.where.empty()) << "frame " << f;
    EXPECT_FALSE(v.what.empty()) << "frame " << f;
  }
  // Joins just the three texts, so two frames that differ only in their controls or colours count
  // as reading alike. Frames 131 and 132 differ by position alone, "1 / 12" against "2 / 12".
  const auto reads = [](const FrameView& v) {
    return v.where + " | " + v.what + " | " + v.position;
  };
  for (const Tap& t : taps) {
    const FrameView from = builtinBoard().describe(t.from);
    const auto c = std::find_if(from.controls.begin(), from.controls.end(),
                                [&](const ControlView& v) { return v.control == t.control; });
    // A control the player can tap must appear in the description of its frame; the assertion also
    // protects the dereference that follows.
    ASSERT_NE(c, from.controls.end()) << "frame " << t.from;
    // Controls that do not lead on, such as a hub's places, are exempt, and so is a tap that stays
    // on its frame, where the text is bound to be the same.
    if (!c->goesOn || t.to == t.from) continue;
    EXPECT_NE(reads(from), reads(builtinBoard().describe(t.to)))
        << "frame " << t.from << " and frame " << t.to << " read alike";
  }
}

TEST(Storyboard, EachEpisodeHasItsOwnColours) {
  std::vector<Palette> seen;
  for (const FrameRange& r : builtinPresentation().ranges()) {
    if (r.kind != ScreenKind::Episode) continue;
    // Counted before the palette is added, so a range is not compared with itself. Two episode
    // ranges with equal palettes fail, while ranges of other kinds may share colours freely.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), r.palette), 0) << r.title;
    seen.push_back(r.palette);
    EXPECT_FALSE(r.backdrop.empty()) << r.title;
  }
}

// A small story: a dialogue run, a choice point whose branches rejoin, a hub with a sub-scene,
// a place into a neighbouring hub and a way on to a confirmation of a route.
TEST(Storyboard, ASmallStoryShowsRunsBranchesHubsAndConfirmations) {
  const SceneTable table = testing::sceneSet(
      "timeline 40\n"
      "1 | startup | -\n"
      "2 | hold | button: show 3\n"
      "3 | - | button: show 4\n"
      "4 | - | one1: show 5; one2: show 7\n"
      "5 | - | button: show 6\n"
      "6 | - | button: show 9\n"
      "7 | - | button: show 9\n"
      "9 | - | button: show 10\n"
      "10 | - | navigation1: show 11; navigation2: show 13; navigation3: show 20\n"
      "11 | - | button: show 12\n"
      "12 | - | button: show 10\n"
      "13 | - | navigation: show 10\n"
      "20 | - | zeroyes: show 30; zerono: show 10\n"
      "30 | hold | button: play 31\n"
      "31-40 | played through | -\n");
  const auto parsed = Presentation::parse(
      "range 1-1 | title sequence | Title sequence | - | night | 0x000000 0x000000 0x000000 "
      "0x000000\n"
      "range 2-29 | episode | Episode 1 of 2 | 1 | yard | 0x111111 0x222222 0x333333 0x444444\n"
      "range 30-end | route | Blue route | 2 | street | 0x555555 0x666666 0x777777 0x888888\n"
      "control dialogue | Next | button\n"
      "control place | Place | navigation*\n"
      "control yes | Yes | zeroyes\n"
      "control no | No | zerono\n"
      "choice 1 | one1 one2\n",
      "small.presentation");
  ASSERT_TRUE(parsed.presentation) << parsed.errors.front().format();
  const Storyboard board(table, *parsed.presentation);
  struct Case {
    Frame frame;
    const char* what;
    const char* position;
  };
  const Case cases[] = {
      {2, "Dialogue", "1 / 2"},
      {3, "Dialogue", "2 / 2"},
      {4, "Choice point 1", ""},
      {5, "Dialogue", "Option 1 of choice point 1 · 1 / 2"},
      {6, "Dialogue", "Option 1 of choice point 1 · 2 / 2"},
      {7, "Dialogue", "Option 2 of choice point 1"},
      {9, "Dialogue", ""},  // where the branches rejoin
      {10, "Explore: pick a place or a person", "Exploring spot 1 of 2 in this episode"},
      {11, "Sub-scene", "1 / 2"},
      {12, "Sub-scene", "2 / 2"},
      {20, "Take the Blue route?", ""},
      {30, "Dialogue", ""},
  };
  for (const Case& c : cases) {
    const FrameView v = board.describe(c.frame);
    EXPECT_EQ(v.what, c.what) << "frame " << c.frame;
    EXPECT_EQ(v.position, c.position) << "frame " << c.frame;
  }
  EXPECT_EQ(board.describe(30).where, "Blue route");
  std::vector<std::string> labels;
  for (const ControlView& c : board.describe(10).controls)
    labels.push_back(c.label + (c.goesOn ? "*" : ""));
  EXPECT_EQ(labels, (std::vector<std::string>{"Place 1", "Place 2", "Leave and go on*"}));
  EXPECT_TRUE(board.isHub(13));
}

}  // namespace
}  // namespace story
