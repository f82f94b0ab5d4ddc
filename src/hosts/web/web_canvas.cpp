// Drawing calls written down for the page's renderer.
#include "hosts/web/web_canvas.h"

#include <algorithm>
#include <cmath>

namespace story {

void WebCanvas::setScale(double scale) {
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

// One question to the page per text and weight, whatever the sizes text fitting tries.
TextSize WebCanvas::measure(std::string_view text, int size, bool bold) {
  std::string key(text);
  key += bold ? '\x1f' : '\x1e';
  auto it = widthPerPx_.find(key);
  if (it == widthPerPx_.end()) {
    if (widthPerPx_.size() > 2000) widthPerPx_.clear();
    it = widthPerPx_.emplace(std::move(key), host_.widthPerPx(std::string(text).c_str(), bold))
             .first;
  }
  // The font size in device pixels, as the renderer sets it; then rounded up, so that what is
  // drawn is never wider or taller than what was measured.
  const double px = std::max(1.0, std::round(size * scale_));
  const double w = std::ceil(it->second * px), h = std::ceil(px * 1.2);
  return TextSize{static_cast<int>(std::ceil(w / scale_)), static_cast<int>(std::ceil(h / scale_))};
}

void WebCanvas::text(std::string_view text, int x, int y, int size, Colour colour, bool bold) {
  push({Text});
  pushText(text);
  push({x, y, size, static_cast<std::int32_t>(colour), bold ? 1 : 0});
}

void WebCanvas::setStandIn(std::optional<std::string> name) {
  standIn_ = std::move(name);
  frameDrawn_.clear();
}

bool WebCanvas::picture(std::string_view name, const Rect& r) {
  const bool frame = name.rfind("frames/", 0) == 0;
  std::string drawn(name);
  const int held = host_.picture(drawn.c_str());
  // A frame whose own picture is on its way borrows the stand-in the plan chose, if it is held.
  if (held == 2 && frame && standIn_ && host_.picture(standIn_->c_str()) == 1)
    drawn = *standIn_;
  else if (held != 1)
    return false;
  if (frame) frameDrawn_ = drawn;
  push({Picture});
  pushText(drawn);
  push({r.x, r.y, r.w, r.h});
  return true;
}

}  // namespace story
