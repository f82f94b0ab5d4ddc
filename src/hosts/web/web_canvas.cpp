// Drawing calls handed to the page's script.
#include "hosts/web/web_canvas.h"

#include <emscripten.h>

#include <cmath>

namespace story {

namespace {

// clang-format off
EM_JS(void, jsFill, (int x, int y, int w, int h, int rgb, int alpha), {
  Module.host.fill(x, y, w, h, rgb, alpha);
});
EM_JS(void, jsRoundedBox, (int x, int y, int w, int h, int radius, int rgb, int alpha), {
  Module.host.roundedBox(x, y, w, h, radius, rgb, alpha);
});
// The width and height, in device pixels, packed as width * 65536 + height.
EM_JS(double, jsMeasure, (const char* text, int size, int bold), {
  return Module.host.measure(UTF8ToString(text), size, bold);
});
EM_JS(void, jsText, (const char* text, int x, int y, int size, int rgb, int bold), {
  Module.host.text(UTF8ToString(text), x, y, size, rgb, bold);
});
EM_JS(int, jsPicture, (const char* name, int x, int y, int w, int h), {
  return Module.host.picture(UTF8ToString(name), x, y, w, h);
});
// clang-format on

}  // namespace

void WebCanvas::setScale(double scale) {
  if (scale != scale_) measured_.clear();
  scale_ = scale;
}

void WebCanvas::fill(const Rect& r, Colour colour, std::uint8_t alpha) {
  jsFill(r.x, r.y, r.w, r.h, static_cast<int>(colour), alpha);
}

void WebCanvas::roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha) {
  jsRoundedBox(r.x, r.y, r.w, r.h, radius, static_cast<int>(colour), alpha);
}

TextSize WebCanvas::measure(std::string_view text, int size, bool bold) {
  std::string key(text);
  key += '\x1f';
  key += std::to_string(size);
  key += bold ? 'b' : 'r';
  if (auto it = measured_.find(key); it != measured_.end()) return it->second;
  const double packed = jsMeasure(std::string(text).c_str(), size, bold ? 1 : 0);
  const double w = std::floor(packed / 65536), h = packed - w * 65536;
  // Rounded up, so that what is drawn is never wider than what was measured.
  const TextSize s{static_cast<int>(std::ceil(w / scale_)),
                   static_cast<int>(std::ceil(h / scale_))};
  if (measured_.size() > 2000) measured_.clear();
  return measured_.emplace(std::move(key), s).first->second;
}

void WebCanvas::text(std::string_view text, int x, int y, int size, Colour colour, bool bold) {
  jsText(std::string(text).c_str(), x, y, size, static_cast<int>(colour), bold ? 1 : 0);
}

bool WebCanvas::picture(std::string_view name, const Rect& r) {
  return jsPicture(std::string(name).c_str(), r.x, r.y, r.w, r.h) != 0;
}

}  // namespace story
