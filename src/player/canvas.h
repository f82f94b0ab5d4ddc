// The small drawing surface the painter draws on: every host supplies one (an SDL renderer, a
// browser's 2D context, a recorder in tests). Coordinates are the 540x960 picture's; the canvas
// scales them to its own pixels and measures text as it will really draw it.
#pragma once

#include <cstdint>
#include <string_view>

#include "player/placement.h"

namespace story {

using Colour = std::uint32_t;  // 0xRRGGBB

struct TextSize {
  int w = 0, h = 0;  // in picture units, as drawn at the canvas's own scale
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  // `alpha` 255 is opaque; anything less blends over what is there.
  virtual void fill(const Rect& r, Colour colour, std::uint8_t alpha = 255) = 0;
  virtual void roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha = 255) = 0;
  // The box a line of text takes at `size` (the font's height in picture units).
  virtual TextSize measure(std::string_view text, int size, bool bold) = 0;
  // One line of text with its box's top-left corner at (x, y).
  virtual void text(std::string_view text, int x, int y, int size, Colour colour, bool bold) = 0;
  // Draws an art pack's picture ("frames/0081.png", "ads/banner.png") over r; false when the
  // pack has none or it cannot be read, and the painter draws its own.
  virtual bool picture(std::string_view name, const Rect& r) = 0;
};

inline Colour mixColour(Colour a, Colour b, double t) {
  Colour out = 0;
  for (int shift : {16, 8, 0}) {
    const double x = ((a >> shift) & 0xff) * (1 - t) + ((b >> shift) & 0xff) * t;
    out |= static_cast<Colour>(x + 0.5) << shift;
  }
  return out;
}

}  // namespace story
