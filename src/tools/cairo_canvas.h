// The painter's Canvas on Cairo: any Cairo surface (a PDF page, a PNG image), in picture
// coordinates under whatever transform the caller has set, text in DejaVu Sans through Cairo's
// own text calls, and the art pack's pictures (PNG or WebP).
#pragma once

#include <cairo.h>

#include <filesystem>
#include <string>

#include "player/canvas.h"

namespace story {

class CairoCanvas final : public Canvas {
 public:
  // `assets` may be empty: every picture() is then false and the painter draws its own.
  CairoCanvas(cairo_t* cr, std::filesystem::path assets);
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void fill(const Rect& r, Colour colour, std::uint8_t alpha = 255) override;
  void roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha = 255) override;
  TextSize measure(std::string_view text, int size, bool bold) override;
  void text(std::string_view text, int x, int y, int size, Colour colour, bool bold) override;
  bool picture(std::string_view name, const Rect& r) override;

  // For the contact sheet's own marks over the picture.
  void outline(const Rect& r, Colour colour, double width, bool dashed);

 private:
  void colour(Colour c, std::uint8_t alpha);
  void font(int size, bool bold);

  cairo_t* cr_;
  std::filesystem::path assets_;
};

}  // namespace story
