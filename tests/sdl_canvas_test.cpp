// Art pack pictures are read with care: picture bombs (a huge canvas in a small file, another
// format under a .png name, a file too large) are each one warning and no picture; a packed
// pack's WebP pictures are drawn where a drawn pack has its PNGs.
//
// Every text the painter draws fits its box, measured with the real fonts at the window's real
// pixel size: on every held frame of the story, in a tiny, the default and a 4K window, each
// text box lies inside the box it was given, inside the picture, and clear of the banner.
#include "hosts/sdl/sdl_canvas.h"

#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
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

// Every text of every held frame, with the captions, the "welcome back" notice, the menu's note
// of a stored place and the sound switch: inside its box at every window size, whole on the
// smallest phone (360x640) and larger, and never smaller than 12 px there.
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
    // The longest captions of each kind.
    std::vector<LiveSound> sounds;
    for (const char* asset : {"TrackRoom", "betul"}) {
      SoundCaption c = builtinPresentation().soundCaption(asset, true);
      sounds.push_back({sounds.size() + 1, asset, c.kind, std::nullopt, std::move(c.text)});
    }
    const Rect picture{0, 0, kPictureWidth, kPictureHeight};
    struct Size {
      int w, h;
      bool wholeTexts;  // every text shown whole, none cut
    };
    for (const Size size : {Size{200, 200, false}, Size{360, 640, true}, Size{540, 960, true},
                            Size{3840, 2160, true}}) {
      const Viewport viewport = fitPicture(size.w, size.h);
      canvas.setViewport(viewport);
      for (Frame f : heldFrames(table)) {
        const auto placed = storyboard.place(f, noLayout);
        ScreenState screen;
        screen.frame = f;
        screen.controls = placed;
        screen.visited = [](ControlId) { return true; };
        screen.overlay.parts.push_back(
            {{TargetKind::Banner}, {0, 0, kPictureWidth, kBannerHeight}});
        screen.overlay.parts.push_back({{TargetKind::SoundSwitch}, kSoundSwitch});
        screen.soundOn = f % 2 == 0;
        screen.sounds = sounds;
        if (storyboard.describe(f).kind == ScreenKind::MainMenu)
          screen.what =
              "Play starts Episode 1 again. Your saved place, Episode 17: route "
              "selection, stays until Episode 1 saves its own";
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
            EXPECT_GE(t.size * viewport.scale + 1e-9, 12.0)
                << where << " is drawn at " << t.size * viewport.scale << " px";
          }
          EXPECT_GE(t.size, kMinTextSize) << where << " shrinks below the smallest size";
        }
      }
    }
  }
  renderer.reset();
  TTF_Quit();
}

TEST(SdlCanvas, NoFontFileStaysOpenForAStartedProgramToInherit) {
  ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
  SurfacePtr target(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  RendererPtr renderer(SDL_CreateSoftwareRenderer(target.get()));
  testing::CollectWarnings warnings;
  {
    SdlCanvas canvas(renderer.get(), {}, warnings);
    ASSERT_TRUE(warnings.lines.empty()) << warnings.lines[0];
    int fonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(entry.path(), ec);
      if (target.extension() != ".ttf") continue;
      ++fonts;
      ADD_FAILURE() << target << " is open";
    }
    EXPECT_EQ(fonts, 0) << "the fonts are read into memory";
    // And they draw: a text measures wider than nothing.
    EXPECT_GT(canvas.measure("School Story", 24, true).w, 50);
  }
  renderer.reset();
  TTF_Quit();
}

std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void putBigEndian(std::string& s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
}

// A real 8x8 PNG, written by SDL_image.
std::string smallPng(const std::filesystem::path& scratch) {
  SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
  SDL_FillRect(surface.get(), nullptr, 0xff336699);
  EXPECT_EQ(IMG_SavePNG(surface.get(), scratch.c_str()), 0) << IMG_GetError();
  return testing::readFile(scratch);
}

// The same PNG with its header claiming w x h pixels (and a checksum to match): the pixels
// that follow are the 8x8 picture's, a few bytes, as in a decompression bomb.
std::string pngClaiming(std::string png, std::uint32_t w, std::uint32_t h) {
  putBigEndian(png, 16, w);
  putBigEndian(png, 20, h);
  putBigEndian(png, 29, crc32(std::string_view(png).substr(12, 17)));
  return png;
}

std::string bmpClaiming(std::uint32_t w, std::uint32_t h) {
  std::string b(54, '\0');
  const auto le = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le(2, 54 + w * h * 3);
  le(10, 54);
  le(14, 40);
  le(18, w);
  le(22, h);
  b[26] = 1;
  b[28] = 24;
  return b;
}

TEST(SdlCanvas, PictureBombsAndOtherFormatsNamedPngAreOneWarningEachAndNoPicture) {
  ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
  IMG_Init(IMG_INIT_PNG);
  SurfacePtr target(SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_ARGB8888));
  RendererPtr renderer(SDL_CreateSoftwareRenderer(target.get()));
  ASSERT_TRUE(renderer) << SDL_GetError();
  testing::TempDir dir;
  const std::string png = smallPng(dir.path() / "scratch.png");
  struct Case {
    const char* name;
    std::string content;
    const char* why;  // in the warning; null: the picture loads
  };
  const Case cases[] = {
      {"frames/0001.png", pngClaiming(png, 30000, 30000), "30000x30000 pixels"},
      {"frames/0002.png", pngClaiming(png, 16000, 16000), "16000x16000 pixels"},
      {"frames/0003.png", pngClaiming(png, 4097, 8), "more than 4096x4096"},
      {"frames/0004.png", bmpClaiming(30000, 30000), "not a PNG or WebP picture"},
      {"frames/0005.png",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\">"
       "<rect width=\"30000\" height=\"30000\"/></svg>",
       "not a PNG or WebP picture"},
      {"frames/0006.png", png.substr(0, 16), "without its header"},
      {"ads/banner.png", "", "not a PNG or WebP picture"},
      {"ads/interstitial.png", pngClaiming(png, 30000, 30000), "30000x30000"},
      {"frames/0007.png", png, nullptr},
      // Within the bound, then cut short: the decoder's own words.
      {"frames/0008.png", pngClaiming(png, 4096, 4096).substr(0, 33), ""},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories((dir.path() / c.name).parent_path());
    testing::writeFile(dir.path() / c.name, c.content);
  }
  // A file larger than the bound, past a good header: grown sparse, so the test stays small.
  testing::writeFile(dir.path() / "frames/0009.png", png);
  std::filesystem::resize_file(dir.path() / "frames/0009.png", 33 * 1024 * 1024);
  testing::CollectWarnings warnings;
  {
    SdlCanvas canvas(renderer.get(), dir.path(), warnings);
    for (const Case& c : cases) {
      warnings.lines.clear();
      EXPECT_EQ(canvas.hasPicture(c.name), c.why == nullptr) << c.name;
      EXPECT_EQ(canvas.hasPicture(c.name), c.why == nullptr) << c.name << ", asked again";
      if (!c.why) {
        EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
        continue;
      }
      ASSERT_EQ(warnings.lines.size(), 1u) << c.name;
      EXPECT_NE(warnings.lines[0].find(c.name), std::string::npos) << warnings.lines[0];
      EXPECT_NE(warnings.lines[0].find(c.why), std::string::npos) << warnings.lines[0];
    }
    warnings.lines.clear();
    EXPECT_FALSE(canvas.hasPicture("frames/0009.png"));
    ASSERT_EQ(warnings.lines.size(), 1u);
    EXPECT_NE(warnings.lines[0].find("larger than 32 MB"), std::string::npos) << warnings.lines[0];
  }
  renderer.reset();
  IMG_Quit();
  TTF_Quit();
}

TEST(SdlCanvas, APackedPacksWebpIsDrawnForThePictureAskedForByItsPngName) {
  ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
  IMG_Init(IMG_INIT_PNG | IMG_INIT_WEBP);
  SurfacePtr target(SDL_CreateRGBSurfaceWithFormat(0, 54, 96, 32, SDL_PIXELFORMAT_ARGB8888));
  RendererPtr renderer(SDL_CreateSoftwareRenderer(target.get()));
  ASSERT_TRUE(renderer) << SDL_GetError();
  testing::TempDir dir;
  std::vector<std::uint8_t> red(54 * 96 * 3);
  for (std::size_t i = 0; i < red.size(); i += 3) red[i] = 0xff;
  std::uint8_t* webp = nullptr;
  const std::size_t size = WebPEncodeLosslessRGB(red.data(), 54, 96, 54 * 3, &webp);
  std::filesystem::create_directories(dir.path() / "frames");
  testing::writeFile(dir.path() / "frames/0001.webp",
                     std::string(reinterpret_cast<const char*>(webp), size));
  WebPFree(webp);
  testing::CollectWarnings warnings;
  {
    SdlCanvas canvas(renderer.get(), dir.path(), warnings);
    canvas.setViewport(fitPicture(54, 96));
    ASSERT_TRUE(canvas.picture("frames/0001.png", Rect{0, 0, kPictureWidth, kPictureHeight}));
    EXPECT_FALSE(canvas.hasPicture("frames/0002.png"));
    SDL_RenderPresent(renderer.get());
  }
  EXPECT_TRUE(warnings.lines.empty()) << warnings.lines[0];
  const auto* pixel = static_cast<const std::uint32_t*>(target->pixels) + 48 * 54 + 27;
  EXPECT_EQ(*pixel & 0xffffff, 0xff0000u) << std::hex << *pixel;
  renderer.reset();
  IMG_Quit();
  TTF_Quit();
}

}  // namespace
}  // namespace story
