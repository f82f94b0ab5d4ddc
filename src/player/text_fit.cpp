// Greedy word wrapping at each size from the largest down: at each size the text takes as many
// lines as the box holds, so it wraps before it shrinks.
#include "player/text_fit.h"

#include <algorithm>

namespace story {

namespace {

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Drops the last UTF-8 character.
void popCharacter(std::string& s) {
  while (!s.empty()) {
    const unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xc0) != 0x80) break;  // not a continuation byte: a whole character went
  }
}

// Lines of at most `width` at this size; false when a word alone is wider.
bool wrap(Canvas& canvas, const std::vector<std::string_view>& ws, int size, bool bold, int width,
          FittedText* out) {
  out->lines.clear();
  out->sizes.clear();
  std::string line;
  TextSize lineSize;
  for (std::string_view w : ws) {
    std::string candidate = line.empty() ? std::string(w) : line + " " + std::string(w);
    const TextSize s = canvas.measure(candidate, size, bold);
    if (s.w <= width) {
      line = std::move(candidate);
      lineSize = s;
      continue;
    }
    if (line.empty()) return false;
    out->lines.push_back(line);
    out->sizes.push_back(lineSize);
    line = std::string(w);
    lineSize = canvas.measure(line, size, bold);
    if (lineSize.w > width) return false;
  }
  if (!line.empty()) {
    out->lines.push_back(line);
    out->sizes.push_back(lineSize);
  }
  return true;
}

}  // namespace

FittedText fitText(Canvas& canvas, std::string_view text, int width, int height,
                   const TextStyle& style) {
  FittedText fit;
  const std::vector<std::string_view> ws = words(text);
  if (ws.empty() || width <= 0 || height <= 0) return fit;
  const int smallest = std::max(1, std::min(style.minSize, style.size));
  for (int size = style.size; size >= smallest; size = size > 14 ? size * 9 / 10 : size - 1) {
    if (!wrap(canvas, ws, size, style.bold, width, &fit)) continue;
    const int lineHeight = canvas.measure("Ag", size, style.bold).h;
    if (lineHeight * static_cast<int>(fit.lines.size()) <= height) {
      fit.size = size;
      fit.lineHeight = lineHeight;
      return fit;
    }
  }
  // Nothing fits whole: as many lines as fit at the smallest size, the last cut with an ellipsis.
  const int lineHeight = canvas.measure("Ag", smallest, style.bold).h;
  const int rows = lineHeight > 0 ? height / lineHeight : 0;
  fit = FittedText{};
  if (rows <= 0) return fit;
  std::vector<std::string> lines;
  std::string line;
  for (std::string_view w : ws) {
    std::string candidate = line.empty() ? std::string(w) : line + " " + std::string(w);
    if (!line.empty() && canvas.measure(candidate, smallest, style.bold).w > width) {
      lines.push_back(line);
      line = std::string(w);
    } else {
      line = std::move(candidate);
    }
  }
  lines.push_back(line);
  const bool cut = static_cast<int>(lines.size()) > rows;
  if (cut) lines.resize(static_cast<std::size_t>(rows));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string& l = lines[i];
    const bool last = i + 1 == lines.size();
    std::string shown = l + (cut && last ? "\u2026" : "");
    while (!l.empty() && canvas.measure(shown, smallest, style.bold).w > width) {
      popCharacter(l);
      shown = l + "\u2026";
    }
    if (canvas.measure(shown, smallest, style.bold).w > width) break;  // not even the ellipsis
    fit.lines.push_back(shown);
    fit.sizes.push_back(canvas.measure(shown, smallest, style.bold));
  }
  if (fit.lines.empty()) return FittedText{};
  fit.cut = cut || fit.lines.size() < lines.size() ||
            fit.lines.back().find("\u2026") != std::string::npos;
  fit.size = smallest;
  fit.lineHeight = lineHeight;
  return fit;
}

Rect drawText(Canvas& canvas, std::string_view text, const Rect& box, const TextStyle& style,
              std::vector<DrawnText>* report) {
  const FittedText fit = fitText(canvas, text, box.w, box.h, style);
  if (fit.lines.empty()) return Rect{box.x, box.y, 0, 0};
  const int total = fit.lineHeight * static_cast<int>(fit.lines.size());
  int y = style.middle ? box.y + (box.h - total) / 2 : box.y;
  int left = box.x + box.w, right = box.x;
  const int top = y;
  for (std::size_t i = 0; i < fit.lines.size(); ++i) {
    const int w = fit.sizes[i].w;
    int x = box.x;
    if (style.align == Align::Centre) x = box.x + (box.w - w) / 2;
    if (style.align == Align::Right) x = box.x + box.w - w;
    canvas.text(fit.lines[i], x, y, fit.size, style.colour, style.bold);
    left = std::min(left, x);
    right = std::max(right, x + w);
    y += fit.lineHeight;
  }
  const Rect drawn{left, top, right - left, y - top};
  if (report) report->push_back({std::string(text), drawn, box, fit.cut, fit.size});
  return drawn;
}

}  // namespace story
