// Control placement by role, the art pack's layout file, letterboxing and taps.
#include "player/placement.h"

#include <gtest/gtest.h>

#include <set>

#include "player/presentation.h"
#include "test_support.h"

namespace story {
namespace {

using testing::builtinStory;
using testing::CollectWarnings;

// On every frame of the story, each control on stage has a place of its own on the picture,
// clear of the banner strip.
TEST(Placement, EveryFrameOfTheStoryHasDisjointControlsInsideThePicture) {
  const SceneTable& table = builtinStory();
  const LayoutFile none;
  for (Frame f = 1; f <= table.lastFrame(); ++f) {
    const auto placed =
        placeControls(f, table.stage(f), table.controls(), builtinPresentation(), none);
    ASSERT_EQ(placed.size(), table.stage(f).size()) << "frame " << f;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const Rect& r = placed[i].rect;
      const std::string& name = table.controls().name(placed[i].control);
      EXPECT_TRUE(r.x >= 0 && r.y >= kBannerHeight && r.x + r.w <= kPictureWidth &&
                  r.y + r.h <= kPictureHeight)
          << "frame " << f << ": " << name << " lies outside the picture or under the banner";
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        const Rect& o = placed[j].rect;
        const bool apart =
            r.x + r.w <= o.x || o.x + o.w <= r.x || r.y + r.h <= o.y || o.y + o.h <= r.y;
        EXPECT_TRUE(apart) << "frame " << f << ": " << name << " overlaps "
                           << table.controls().name(placed[j].control);
      }
    }
  }
}

TEST(Placement, RolesStandWhereThePlayerLooksForThem) {
  const SceneTable& table = builtinStory();
  const LayoutFile none;
  const auto rectOf = [&](Frame f, const char* name) {
    const auto id = table.controls().find(name);
    for (const PlacedControl& p :
         placeControls(f, table.stage(f), table.controls(), builtinPresentation(), none))
      if (id && p.control == *id) return p.rect;
    ADD_FAILURE() << name << " is not placed on frame " << f;
    return Rect{};
  };
  // Choice point 1: the three options stacked, in order, top to bottom.
  const Rect o1 = rectOf(117, "one1"), o2 = rectOf(117, "one2"), o3 = rectOf(117, "one3");
  EXPECT_TRUE(o1.y + o1.h <= o2.y && o2.y + o2.h <= o3.y && o1.x == o2.x && o2.x == o3.x);
  // A dialogue frame: Next at the bottom right; Restart at the bottom left, away from the
  // banner a tap may land on by mistake.
  const Rect next = rectOf(96, "button"), restart = rectOf(96, "restart");
  EXPECT_GT(next.x, kPictureWidth / 2);
  EXPECT_GT(next.y, kPictureHeight * 3 / 4);
  EXPECT_LT(restart.x + restart.w, kPictureWidth / 2);
  EXPECT_GT(restart.y, kPictureHeight * 3 / 4);
  // A confirmation: yes and no side by side.
  const Rect yes = rectOf(2335, "zeroyes"), no = rectOf(2335, "zeronope");
  EXPECT_EQ(yes.y, no.y);
  EXPECT_LT(yes.x + yes.w, no.x);
  // A hub: its five places in a grid of two columns and three rows.
  std::set<int> xs, ys;
  for (const PlacedControl& p :
       placeControls(2305, table.stage(2305), table.controls(), builtinPresentation(), none)) {
    if (builtinPresentation().controlRole(table.controls().name(p.control)) != ControlRole::Place)
      continue;
    xs.insert(p.rect.x);
    ys.insert(p.rect.y);
  }
  EXPECT_EQ(xs.size(), 2u);
  EXPECT_EQ(ys.size(), 3u);
}

TEST(LayoutFile, LinesForFramesWinOverLinesForEveryFrameAndBadLinesAreNamed) {
  CollectWarnings warnings;
  const LayoutFile file = LayoutFile::parse(
      "# an art pack's layout\n"
      "ButtonPlay 10 500 100 50\n"
      "81 ButtonPlay 20 600 110 60   # the menu's own\n"
      "100-120 button 1 2 3 4\n"
      "button 1 2 three 4\n"
      "5-3 button 1 2 3 4\n"
      "button 1 2 0 4\n"
      "just words\n",
      "pack/layout.txt", warnings);
  EXPECT_EQ(file.find("ButtonPlay", 81), (Rect{20, 600, 110, 60}));
  EXPECT_EQ(file.find("ButtonPlay", 82), (Rect{10, 500, 100, 50}));
  EXPECT_EQ(file.find("button", 100), (Rect{1, 2, 3, 4}));
  EXPECT_EQ(file.find("button", 120), (Rect{1, 2, 3, 4}));
  EXPECT_FALSE(file.find("button", 121));
  EXPECT_FALSE(file.find("restart", 96));
  ASSERT_EQ(warnings.lines.size(), 4u);
  EXPECT_EQ(warnings.lines[0].rfind("pack/layout.txt:5: ", 0), 0u) << warnings.lines[0];
  EXPECT_EQ(warnings.lines[1].rfind("pack/layout.txt:6: ", 0), 0u) << warnings.lines[1];
  EXPECT_EQ(warnings.lines[3].rfind("pack/layout.txt:8: ", 0), 0u) << warnings.lines[3];

  // The file moves the control; the others keep their generated places.
  const SceneTable& table = builtinStory();
  const auto play = *table.controls().find("ButtonPlay");
  const auto credit = *table.controls().find("ButtonCredit");
  const LayoutFile none;
  Rect generatedCredit;
  for (const PlacedControl& p :
       placeControls(81, table.stage(81), table.controls(), builtinPresentation(), none))
    if (p.control == credit) generatedCredit = p.rect;
  for (const PlacedControl& p :
       placeControls(81, table.stage(81), table.controls(), builtinPresentation(), file)) {
    if (p.control == play) {
      EXPECT_EQ(p.rect, (Rect{20, 600, 110, 60}));
    }
    if (p.control == credit) {
      EXPECT_EQ(p.rect, generatedCredit);
    }
  }
}

// A rectangle may reach a picture's size past each edge; further out (up to the largest
// numbers there are) is a bad line, and what is kept is placed and tapped without overflow.
TEST(LayoutFile, RectanglesFarOutsideThePictureAreBadLinesAndTheRestPlaceSafely) {
  struct Case {
    const char* line;
    bool kept;
  };
  const Case cases[] = {
      {"button -540 -960 1080 1920", true},
      {"button 1080 1920 1080 1920", true},
      {"button 2147483600 10 100 100", false},
      {"button 10 10 2147483647 2147483647", false},
      {"button -2147483648 -2147483648 1 1", false},
      {"button 1081 10 100 100", false},
      {"button 10 -961 100 100", false},
      {"button 10 10 1081 100", false},
      {"button 10 10 100 1921", false},
  };
  const SceneTable& table = builtinStory();
  for (const Case& c : cases) {
    CollectWarnings warnings;
    const LayoutFile file = LayoutFile::parse(std::string(c.line) + "\n", "layout.txt", warnings);
    EXPECT_EQ(file.find("button", 85).has_value(), c.kept) << c.line;
    EXPECT_EQ(warnings.lines.size(), c.kept ? 0u : 1u) << c.line;
    if (!c.kept) {
      EXPECT_EQ(warnings.lines[0].rfind("layout.txt:1: ", 0), 0u) << warnings.lines[0];
    }
    for (const Viewport& view : {fitPicture(540, 960), fitPicture(7680, 4320)})
      for (const PlacedControl& p :
           placeControls(85, table.stage(85), table.controls(), builtinPresentation(), file)) {
        const Rect w = view.toWindow(p.rect);
        EXPECT_GT(w.w, 0) << c.line;
        EXPECT_FALSE(p.rect.contains(p.rect.x + p.rect.w, p.rect.y + p.rect.h)) << c.line;
      }
  }
}

TEST(LayoutFile, ABadLineIsNamedInAShortEscapedExcerpt) {
  CollectWarnings warnings;
  const std::string frames = "\x1b[31m" + std::string(100000, '9') + "-x";
  LayoutFile::parse(frames + " button 1 2 3 4\n", "layout.txt", warnings);
  ASSERT_EQ(warnings.lines.size(), 1u);
  EXPECT_LT(warnings.lines[0].size(), 200u);
  EXPECT_EQ(warnings.lines[0].find('\x1b'), std::string::npos) << warnings.lines[0];
  EXPECT_NE(warnings.lines[0].find("\\x1b[31m999"), std::string::npos) << warnings.lines[0];
}

TEST(Viewport, ThePictureKeepsItsShapeAndIsCentredInAnyWindow) {
  struct Case {
    int w, h;
    Rect picture;
  };
  const Case cases[] = {
      {540, 960, {0, 0, 540, 960}},      // the default window
      {1080, 1920, {0, 0, 1080, 1920}},  // twice the pixels (a high-density screen)
      {1000, 960, {230, 0, 540, 960}},   // wider: bars left and right
      {540, 1200, {0, 120, 540, 960}},   // taller: bars above and below
      {270, 480, {0, 0, 270, 480}},
  };
  for (const Case& c : cases) {
    const Viewport v = fitPicture(c.w, c.h);
    EXPECT_EQ(v.picture, c.picture) << c.w << "x" << c.h;
    // A window point maps back onto the picture point it shows.
    const Rect onScreen = v.toWindow(Rect{145, 470, 250, 90});
    int px = 0, py = 0;
    v.toPicture(onScreen.x + 1, onScreen.y + 1, &px, &py);
    EXPECT_TRUE((Rect{145, 470, 250, 90}).contains(px, py)) << c.w << "x" << c.h;
  }
}

TEST(PressTracker, OnlyAPressAndReleaseOnTheSameTargetIsATap) {
  PressTracker<int> t;
  t.press(1);
  EXPECT_EQ(t.release(1), 1);
  t.press(1);
  EXPECT_FALSE(t.release(2)) << "released on another control";
  t.press(1);
  EXPECT_FALSE(t.release(std::nullopt)) << "released off every control";
  t.press(std::nullopt);
  EXPECT_FALSE(t.release(1)) << "pressed off every control";
  EXPECT_FALSE(t.release(1)) << "a release without a press";
  t.press(3);
  t.cancel();
  EXPECT_FALSE(t.release(3));
}

}  // namespace
}  // namespace story
