// Text that always fits its box, on a canvas whose letters are a fixed width: wrapped at word
// boundaries, shrunk, cut with an ellipsis, or left out; never outside the box.
#include "player/text_fit.h"

#include <gtest/gtest.h>

namespace story {
namespace {

// Every character is 0.6 of the size wide and 1.2 of it high; draws nothing.
struct FixedWidthCanvas final : Canvas {
  void fill(const Rect&, Colour, std::uint8_t) override {}
  void roundedBox(const Rect&, int, Colour, std::uint8_t) override {}
  TextSize measure(std::string_view text, int size, bool) override {
    int chars = 0;
    for (unsigned char c : text)
      if ((c & 0xc0) != 0x80) ++chars;
    return {chars * size * 6 / 10, size * 12 / 10};
  }
  void text(std::string_view, int, int, int, Colour, bool) override {}
  bool picture(std::string_view, const Rect&) override { return false; }
};

bool inside(const Rect& inner, const Rect& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST(TextFit, ShrinksAndWrapsUntilTheTextFitsOrCutsItWithAnEllipsis) {
  FixedWidthCanvas canvas;
  struct Case {
    const char* what;
    const char* text;
    Rect box;
    int lines;      // expected line count (0: nothing drawn)
    bool shrunk;    // drawn smaller than asked
    bool ellipsis;  // the last line cut
  };
  const Case cases[] = {
      {"fits as asked", "Next", {0, 0, 200, 40}, 1, false, false},
      {"a long title wraps at a space",
       "Episode 17: route selection",
       {0, 0, 300, 80},
       2,
       false,
       false},
      {"one long word shrinks", "Extraordinarily", {0, 0, 120, 40}, 1, true, false},
      {"too much even at the smallest size is cut",
       "one two three four five six seven eight",
       {0, 0, 60, 15},
       1,
       true,
       true},
      {"no room at all draws nothing", "Next", {0, 0, 4, 4}, 0, false, false},
      {"room for three lines: it wraps and keeps its size",
       "With thanks to the sources of the pictures and music",
       {0, 0, 300, 90},
       3,
       false,
       false},
      {"room for one line only: it shrinks, never below the smallest size, then is cut",
       "With thanks to the sources of the pictures and music",
       {0, 0, 300, 16},
       1,
       true,
       true},
  };
  for (const Case& c : cases) {
    std::vector<DrawnText> report;
    const TextStyle style{24, 12, 0xffffff, false, Align::Centre, true};
    const Rect drawn = drawText(canvas, c.text, c.box, style, &report);
    const FittedText fit = fitText(canvas, c.text, c.box.w, c.box.h, style);
    EXPECT_EQ(static_cast<int>(fit.lines.size()), c.lines) << c.what;
    if (c.lines == 0) {
      EXPECT_TRUE(report.empty()) << c.what;
      continue;
    }
    EXPECT_TRUE(inside(drawn, c.box)) << c.what;
    EXPECT_EQ(fit.size < 24, c.shrunk) << c.what;
    EXPECT_EQ(fit.lines.back().find("\u2026") != std::string::npos, c.ellipsis) << c.what;
    EXPECT_GE(fit.size, style.minSize) << c.what;
    EXPECT_EQ(report.at(0).size, fit.size) << c.what;
  }
}

}  // namespace
}  // namespace story
