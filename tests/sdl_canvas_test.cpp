// Every text the painter draws fits its box, measured with the real fonts at the window's real
// pixel size: on every held frame of the story, in a tiny, the default and a 4K window, each
// text box lies inside the box it was given, inside the picture, and clear of the banner.
#include "hosts/sdl/sdl_canvas.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <set>

#include "player/painter.h"
#include "player/presentation.h"
#include "test_support.h"

namespace story {
namespace {

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// Frames a player can be held on: the ones whose entry holds and every target of a show or an
// advance.
std::set<Frame> heldFrames(const SceneTable& table) {
  std::set<Frame> frames;
  for (const SceneRecord& r : table.records()) {
    if (r.holds) frames.insert(r.frame);
    for (const Binding& b : r.bindings)
      for (const ControlAction& a : b.actions) {
        if (a.kind == ControlKind::Show) frames.insert(a.arg);
        if (a.kind == ControlKind::Advance) frames.insert(r.frame + 1);
      }
  }
  return frames;
}

TEST(SdlCanvas, EveryTextOfEveryHeldFrameFitsItsBoxAtEveryWindowSize) {
  ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
  // A tiny target: what is drawn outside it is clipped, the measurements are the window's own.
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  RendererPtr renderer(SDL_CreateSoftwareRenderer(surface.get()));
  ASSERT_TRUE(renderer) << SDL_GetError();
  testing::CollectWarnings warnings;
  {
    SdlCanvas canvas(renderer.get(), {}, warnings);
    ASSERT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    const SceneTable& table = testing::builtinStory();
    const Storyboard storyboard(table, builtinPresentation());
    Painter painter(storyboard, table.controls(), PaintOptions{true, true});
    const LayoutFile noLayout;
    const std::vector<LiveSound> sounds = {{1, "TrackRoom", SoundKind::Music, std::nullopt},
                                           {2, "betul", SoundKind::Correct, std::nullopt}};
    const Rect picture{0, 0, kPictureWidth, kPictureHeight};
    struct Size {
      int w, h;
      bool wholeTexts;  // every text shown whole, none cut
    };
    for (const Size size : {Size{200, 200, false}, Size{540, 960, true}, Size{3840, 2160, true}}) {
      canvas.setViewport(fitPicture(size.w, size.h));
      for (Frame f : heldFrames(table)) {
        const auto placed = storyboard.place(f, noLayout);
        ScreenState screen;
        screen.frame = f;
        screen.controls = placed;
        screen.visited = [](ControlId) { return true; };
        screen.overlay.parts.push_back(
            {{TargetKind::Banner}, {0, 0, kPictureWidth, kBannerHeight}});
        screen.sounds = sounds;
        const std::string notice = "Welcome back \u2014 " + storyboard.describe(f).where;
        if (table.isCheckpointFrame(f)) screen.notice = notice;
        std::vector<DrawnText> texts;
        painter.paint(canvas, screen, &texts);
        ASSERT_FALSE(texts.empty()) << "frame " << f;
        for (const DrawnText& t : texts) {
          const std::string where = "frame " + std::to_string(f) + " at " + std::to_string(size.w) +
                                    "x" + std::to_string(size.h) + ": \"" + t.text + "\"";
          EXPECT_TRUE(inside(t.drawn, t.within)) << where << " runs out of its box";
          EXPECT_TRUE(inside(t.within, picture)) << where << " is given a box outside the picture";
          if (t.within.y >= kBannerHeight) {
            EXPECT_GE(t.drawn.y, kBannerHeight) << where << " runs under the banner";
          }
          if (size.wholeTexts) {
            EXPECT_FALSE(t.cut) << where << " is cut short";
          }
        }
      }
    }
  }
  renderer.reset();
  TTF_Quit();
}

}  // namespace
}  // namespace story
