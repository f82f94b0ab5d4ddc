// Text that always fits its box: wrapped at word boundaries and shrunk until every line fits
// across and all lines fit down; what cannot fit even at the smallest size is cut with an
// ellipsis, and what cannot fit at all is left out, so no text ever runs outside its box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/canvas.h"

namespace story {

enum class Align { Left, Centre, Right };

struct TextStyle {
  int size = 22;     // the size tried first, in picture units
  int minSize = 10;  // the smallest it may shrink to
  Colour colour = 0xffffff;
  bool bold = false;
  Align align = Align::Centre;
  bool middle = true;  // centred down the box; else from its top
};

struct FittedText {
  std::vector<std::string> lines;
  std::vector<TextSize> sizes;  // each line's measured box
  int size = 0;                 // the text size chosen; 0 when nothing fits
  int lineHeight = 0;
  bool cut = false;  // not every word could be shown: the last line ends in an ellipsis
};

FittedText fitText(Canvas& canvas, std::string_view text, int width, int height,
                   const TextStyle& style);

// A text box drawn: where its lines went, and the box it was given.
struct DrawnText {
  std::string text;
  Rect drawn;
  Rect within;
  bool cut = false;  // shown only in part
};

// Fits and draws the text into `box`; the box its lines took (empty when nothing fitted).
Rect drawText(Canvas& canvas, std::string_view text, const Rect& box, const TextStyle& style,
              std::vector<DrawnText>* report = nullptr);

}  // namespace story
