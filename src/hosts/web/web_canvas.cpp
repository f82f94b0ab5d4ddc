// Drawing calls written down for the page's renderer.
#include "hosts/web/web_canvas.h"

#include <emscripten.h>

#include <cmath>

namespace story {

namespace {

// clang-format off
// The width and height, in device pixels, packed as width * 65536 + height.
EM_JS(double, jsMeasure, (const char* text, int size, int bold), {
  return Module.host.measure(UTF8ToString(text), size, bold);
});
// Whether the renderer holds the picture (asking for it, and the next frames', if not).
EM_JS(int, jsPicture, (const char* name), { return Module.host.picture(UTF8ToString(name)); });
// clang-format on

}  // namespace

void WebCanvas::setScale(double scale) {
  if (scale != scale_) measured_.clear();
  scale_ = scale;
}

void WebCanvas::begin() {
  ops_.clear();
  texts_.clear();
}

void WebCanvas::push(std::initializer_list<std::int32_t> numbers) {
  ops_.insert(ops_.end(), numbers);
}

void WebCanvas::pushText(std::string_view text) {
  push({static_cast<std::int32_t>(texts_.size()), static_cast<std::int32_t>(text.size())});
  texts_ += text;
}

void WebCanvas::fill(const Rect& r, Colour colour, std::uint8_t alpha) {
  push({Fill, r.x, r.y, r.w, r.h, static_cast<std::int32_t>(colour), alpha});
}

void WebCanvas::roundedBox(const Rect& r, int radius, Colour colour, std::uint8_t alpha) {
  push({RoundedBox, r.x, r.y, r.w, r.h, radius, static_cast<std::int32_t>(colour), alpha});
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
  push({Text});
  pushText(text);
  push({x, y, size, static_cast<std::int32_t>(colour), bold ? 1 : 0});
}

bool WebCanvas::picture(std::string_view name, const Rect& r) {
  if (!jsPicture(std::string(name).c_str())) return false;
  push({Picture});
  pushText(name);
  push({r.x, r.y, r.w, r.h});
  return true;
}

}  // namespace story
