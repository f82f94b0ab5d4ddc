// The painter's canvas in a browser: each call is written down as a drawing command, and the
// whole picture goes to the page's renderer (page/render.js, in a worker where the browser has
// one) in one message, so that drawing pixels never holds up the page's own thread. Text is
// measured at once by the browser's own font (page/story.js, `Module.host.measure`); whether an
// art pack's picture can be drawn is known from the pictures the renderer has said it holds.
// Both questions go through the canvas's host, so that the same commands are also written down
// at build time, natively, for the page's first pictures (first_frames.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "player/canvas.h"

// The drawing commands, declared once: X(name, code, the numbers after the code). The site's
// build makes the renderer's constants (CANVAS_OPS in page/render.js) from this list.
#define WEB_CANVAS_OPS(X)                               \
  X(Fill, 1, "x y w h rgb alpha")                       \
  X(RoundedBox, 2, "x y w h radius rgb alpha")          \
  X(Text, 3, "textOffset textLength x y size rgb bold") \
  X(Picture, 4, "nameOffset nameLength x y w h")

namespace story {

// What the canvas asks of whoever runs it.
struct WebCanvasHost {
  // The text's width in device pixels for each pixel of font size (widths grow in proportion
  // to the size, so one size is measured).
  double (*widthPerPx)(const char* text, bool bold);
  // Whether the renderer holds the picture: 1 it does, 2 not yet but it may come, 0 it never
  // will.
  int (*picture)(const char* name);
};

class WebCanvas final : public Canvas {
 public:
  explicit WebCanvas(WebCanvasHost host) : host_(host) {}

  // The commands, one after another: an op code then its numbers; texts and picture names are
  // an offset and a length into `texts`.
  enum Op : std::int32_t {
#define WEB_CANVAS_OP_CODE(name, code, numbers) name = code,
    WEB_CANVAS_OPS(WEB_CANVAS_OP_CODE)
#undef WEB_CANVAS_OP_CODE
  };

  // The page's scale: device pixels per picture unit.
  void setScale(double scale);

  // Starts a new picture; the commands of the last one are dropped.
  void begin();
  const std::vector<std::int32_t>& ops() const {
    return ops_;
  }
  const std::string& texts() const {
    return texts_;
  }

  void fill(const Rect& r, Colour colour, std::uint8_t alpha = 255) override;
  void roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha = 255) override;
  TextSize measure(std::string_view text, int size, bool bold) override;
  void text(std::string_view text, int x, int y, int size, Colour colour, bool bold) override;
  bool picture(std::string_view name, const Rect& r) override;

  // The picture a frame whose own is not held yet is drawn with (none: the storyboard art), for
  // the next picture; and the frame picture that picture drew ("" for none).
  void setStandIn(std::optional<std::string> name);
  const std::string& framePictureDrawn() const {
    return frameDrawn_;
  }

 private:
  void push(std::initializer_list<std::int32_t> numbers);
  void pushText(std::string_view text);

  WebCanvasHost host_;
  double scale_ = 1;
  // By text and weight. A map, as elsewhere in the module: a hash table would bring its own
  // code and prime tables (2 KB).
  std::map<std::string, double, std::less<>> widthPerPx_;
  std::vector<std::int32_t> ops_;
  std::string texts_;
  std::optional<std::string> standIn_;
  std::string frameDrawn_;
};

}  // namespace story
