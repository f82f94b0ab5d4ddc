// Every text the painter draws stands out from what lies under it: on every frame of the story,
// with each kind of caption, a visited place, the welcome-back notice, the sound switch on and
// off, the maker's page and the interstitial. A canvas here keeps the boxes drawn and, for each
// text, finds the colour under it (blending what is translucent) and the contrast ratio against
// the text's own colour: at least 4.5 to 1, and 3 to 1 for large text (bold, or 24 units and up).
// And the big title of the front screens stands in a clear sky, no star between its letters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "player/painter.h"
#include "player/presentation.h"
#include "test_support.h"

namespace story {
namespace {

double luminance(Colour c) {
  const auto channel = [](unsigned v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((c >> 16) & 0xff) + 0.7152 * channel((c >> 8) & 0xff) +
         0.0722 * channel(c & 0xff);
}

double contrast(Colour a, Colour b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Letters about as wide as the fonts' own on average (0.55 of the size) and 1.2 of it high;
// boxes kept in drawing order.
struct ContrastCanvas final : Canvas {
  struct Shape {
    Rect r;
    Colour colour;
    std::uint8_t alpha;
  };
  std::vector<Shape> shapes;
  std::vector<std::string> low;  // each text that does not stand out, and why

  void fill(const Rect& r, Colour c, std::uint8_t a) override { shapes.push_back({r, c, a}); }
  void roundedBox(const Rect& r, int, Colour c, std::uint8_t a) override {
    shapes.push_back({r, c, a});
  }
  TextSize measure(std::string_view text, int size, bool) override {
    int chars = 0;
    for (unsigned char c : text)
      if ((c & 0xc0) != 0x80) ++chars;
    return {chars * size * 55 / 100, size * 12 / 10};
  }
  // The colour under `box` once the first `n` shapes are drawn: the latest that covers it all.
  Colour under(const Rect& box, std::size_t n) const {
    for (std::size_t i = n; i-- > 0;) {
      const Rect& r = shapes[i].r;
      if (box.x < r.x || box.y < r.y || box.x + box.w > r.x + r.w || box.y + box.h > r.y + r.h)
        continue;
      if (shapes[i].alpha == 255) return shapes[i].colour;
      return mixColour(under(box, i), shapes[i].colour, shapes[i].alpha / 255.0);
    }
    return 0x000000;
  }
  struct Text {
    std::string text;
    Rect box;
    std::size_t drawnAfter;  // the shapes drawn before it
  };
  std::vector<Text> texts;

  void text(std::string_view t, int x, int y, int size, Colour c, bool bold) override {
    const TextSize s = measure(t, size, bold);
    texts.push_back({std::string(t), Rect{x, y, s.w, s.h}, shapes.size()});
    const Colour back = under(Rect{x, y, std::max(s.w, 1), s.h}, shapes.size());
    const double need = bold || size >= 24 ? 3.0 : 4.5;
    const double got = contrast(c, back);
    if (got < need) {
      std::ostringstream out;
      out << '"' << t << "\" " << std::hex << c << " on " << back << std::dec << ": " << got;
      low.push_back(out.str());
    }
  }
  bool picture(std::string_view, const Rect&) override { return false; }
};

TEST(Contrast, EveryTextStandsOutFromWhatLiesUnderIt) {
  const SceneTable& table = testing::builtinStory();
  const Storyboard storyboard(table, builtinPresentation());
  Painter painter(storyboard, table.controls());
  const LayoutFile noLayout;
  const auto part = [](TargetKind kind, Rect r) { return OverlayPart{{kind}, r}; };
  const Rect banner{0, 0, kPictureWidth, kBannerHeight};
  struct Case {
    const char* what;
    std::vector<OverlayPart> overlay;
    std::vector<std::pair<SoundKind, const char*>> sounds;
    const char* notice = "";
    bool soundOn = true;
  };
  const Case cases[] = {
      {"the banner, the switch, music and a right answer",
       {part(TargetKind::Banner, banner), part(TargetKind::SoundSwitch, kSoundSwitch)},
       {{SoundKind::Music, "\u266a music for exploring"},
        {SoundKind::Correct, "\u2713 good choice"}}},
      {"a wrong answer, the sound off",
       {part(TargetKind::Banner, banner), part(TargetKind::SoundSwitch, kSoundSwitch)},
       {{SoundKind::Wrong, "\u2717 poor choice"}},
       "",
       false},
      {"the bell, a chime, the welcome-back notice",
       {part(TargetKind::Banner, banner)},
       {{SoundKind::Bell, "the school bell rings"}, {SoundKind::Chime, "\u266a chime"}},
       "Welcome back \u2014 Episode 6 of 16"},
      {"the maker's page",
       {part(TargetKind::Banner, banner), part(TargetKind::PageCard, {40, 220, 460, 520}),
        part(TargetKind::PageVisit, {110, 560, 320, 84}),
        part(TargetKind::PageClose, {418, 230, 72, 72})},
       {}},
      {"the interstitial",
       {part(TargetKind::AdBody, {0, 0, kPictureWidth, kPictureHeight}),
        part(TargetKind::AdClose, {kPictureWidth - 86, 14, 72, 72})},
       {}},
  };
  for (const Case& c : cases) {
    for (Frame frame = 1; frame <= table.lastFrame(); ++frame) {
      const auto placed = storyboard.place(frame, noLayout);
      ScreenState screen;
      screen.frame = frame;
      screen.controls = placed;
      // Every other place counts as visited, so that both looks are drawn.
      screen.visited = [](ControlId id) { return id % 2 == 0; };
      screen.overlay.parts = c.overlay;
      screen.soundOn = c.soundOn;
      screen.notice = c.notice;
      std::vector<LiveSound> sounds;
      for (const auto& [kind, caption] : c.sounds)
        sounds.push_back({sounds.size() + 1, "sound", kind, std::nullopt, caption});
      screen.sounds = sounds;
      ContrastCanvas canvas;
      painter.paint(canvas, screen);
      for (const std::string& low : canvas.low)
        ADD_FAILURE() << c.what << ", frame " << frame << ": " << low;
    }
  }
}

bool overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The big title stands in a clear sky: a star left between its letters reads as a dot on one.
TEST(Contrast, NoStarShowsBetweenTheTitlesLetters) {
  const SceneTable& table = testing::builtinStory();
  const Storyboard storyboard(table, builtinPresentation());
  Painter painter(storyboard, table.controls());
  const LayoutFile noLayout;
  for (const char* what : {"",
                           "Play starts Episode 1 again. Your saved place, Episode 6 of 16, "
                           "stays until Episode 1 saves its own"}) {
    for (Frame frame : {1, 40, 80, 81}) {
      const auto placed = storyboard.place(frame, noLayout);
      ScreenState screen;
      screen.frame = frame;
      screen.controls = placed;
      screen.what = frame == 81 ? what : "";
      ContrastCanvas canvas;
      painter.paint(canvas, screen);
      const auto title = std::find_if(canvas.texts.begin(), canvas.texts.end(),
                                      [](const auto& t) { return t.text == "School Story"; });
      ASSERT_NE(title, canvas.texts.end()) << "frame " << frame;
      // Every small shape under the letters (a star) is covered again before they are drawn.
      for (std::size_t i = 0; i < title->drawnAfter; ++i) {
        const Rect& star = canvas.shapes[i].r;
        if (star.w >= title->box.w || !overlaps(star, title->box)) continue;
        bool covered = false;
        for (std::size_t j = i + 1; j < title->drawnAfter && !covered; ++j) {
          const Rect& r = canvas.shapes[j].r;
          covered = canvas.shapes[j].alpha == 255 && r.x <= star.x && r.y <= star.y &&
                    r.x + r.w >= star.x + star.w && r.y + r.h >= star.y + star.h;
        }
        EXPECT_TRUE(covered) << "frame " << frame << ": a shape at " << star.x << "," << star.y
                             << " shows between the title's letters";
      }
    }
  }
}

}  // namespace
}  // namespace story
