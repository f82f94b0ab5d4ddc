// The painter's canvas in a browser: every call goes to the page's 2D canvas through its script
// (web/app.js, `Module.host`), in picture coordinates that the page scales into the letterboxed
// picture at the device's pixel ratio. Text is measured by the browser's own font.
#pragma once

#include <string>
#include <unordered_map>

#include "player/canvas.h"

namespace story {

class WebCanvas final : public Canvas {
 public:
  // The page's scale: device pixels per picture unit (measurements are cached per scale).
  void setScale(double scale);

  void fill(const Rect& r, Colour colour, std::uint8_t alpha = 255) override;
  void roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha = 255) override;
  TextSize measure(std::string_view text, int size, bool bold) override;
  void text(std::string_view text, int x, int y, int size, Colour colour, bool bold) override;
  bool picture(std::string_view name, const Rect& r) override;

 private:
  double scale_ = 1;
  std::unordered_map<std::string, TextSize> measured_;
};

}  // namespace story
