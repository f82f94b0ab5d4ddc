// Text that always fits its box: wrapped at word boundaries onto as many lines as the box holds
// before it is shrunk, and shrunk no smaller than a size still readable on the smallest phone;
// what cannot fit even at that size is cut with an ellipsis, and what cannot fit at all is left
// out, so no text ever runs outside its box.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "player/canvas.h"

namespace story {

enum class Align { Left, Centre, Right };

// The smallest text the painter draws, in picture units: 12 px on the smallest picture a host
// shows (360 px wide, see kSmallestPictureWidth).
inline constexpr int kMinTextSize = 12 * kPictureWidth / kSmallestPictureWidth;

struct TextStyle {
  int size = 22;               // the size tried first, in picture units
  int minSize = kMinTextSize;  // the smallest it may shrink to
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
  int size = 0;      // the text size it was drawn at, in picture units
};

// Fits and draws the text into `box`; the box its lines took (empty when nothing fitted).
Rect drawText(Canvas& canvas, std::string_view text, const Rect& box, const TextStyle& style,
              std::vector<DrawnText>* report = nullptr);

}  // namespace story
