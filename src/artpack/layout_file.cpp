// The layout file's lines, split by hand rather than through string streams, which would bring
// the whole of the stream library into the web build for this one reader.
#include "artpack/layout_file.h"

#include <array>

#include "artpack/limits.h"
#include "artpack/pack_files.h"
#include "engine/text.h"
#include "shell/log_text.h"

namespace story {

LayoutFile LayoutFile::parse(std::string_view text, std::string_view fileName, Warnings& warnings) {
  LayoutFile file;
  std::uint32_t lineNo = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (auto hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    std::vector<std::string> w;
    for (std::size_t i = 0; i < raw.size();) {
      while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t' || raw[i] == '\r')) ++i;
      const std::size_t from = i;
      while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r') ++i;
      if (i > from) w.emplace_back(raw.substr(from, i - from));
    }
    if (w.empty()) continue;
    const auto bad = [&](const std::string& why) {
      warnings.warn(std::string(fileName) + ":" + decimal(lineNo) + ": " + why + "; line ignored");
      file.problems_.push_back({lineNo, why});
    };
    Line entry;
    entry.line = lineNo;
    std::size_t at = 0;
    if (w.size() == 6) {
      const std::string& frames = w[0];
      const auto dash = frames.find('-');
      const auto first = wholeInt(frames.substr(0, dash));
      const auto last = dash == std::string::npos ? first : wholeInt(frames.substr(dash + 1));
      if (!first || !last || *first < 1 || *last < *first) {
        bad("'" + boundedLogText(frames, 40) + "' is not a frame or a run of frames");
        continue;
      }
      entry.first = *first;
      entry.last = *last;
      at = 1;
    } else if (w.size() != 5) {
      bad("expected [FRAMES] NAME X Y W H");
      continue;
    }
    std::array<std::optional<int>, 4> v = {wholeInt(w[at + 1]), wholeInt(w[at + 2]),
                                           wholeInt(w[at + 3]), wholeInt(w[at + 4])};
    if (!v[0] || !v[1] || !v[2] || !v[3] || *v[2] <= 0 || *v[3] <= 0) {
      bad("the rectangle needs four whole numbers, with a positive width and height");
      continue;
    }
    // Within a picture's size of the picture on every side, so that no sum overflows.
    if (*v[0] < -kPictureWidth || *v[0] > 2 * kPictureWidth || *v[1] < -kPictureHeight ||
        *v[1] > 2 * kPictureHeight || *v[2] > 2 * kPictureWidth || *v[3] > 2 * kPictureHeight) {
      bad("the rectangle lies too far outside the " + decimal(kPictureWidth) + "x" +
          decimal(kPictureHeight) + " picture");
      continue;
    }
    entry.rect = Rect{*v[0], *v[1], *v[2], *v[3]};
    entry.name = w[at];
    file.byName_[entry.name].push_back(file.lines_.size());
    file.lines_.push_back(std::move(entry));
  }
  return file;
}

std::optional<Rect> LayoutFile::find(std::string_view control, Frame frame) const {
  auto it = byName_.find(control);
  if (it == byName_.end()) return std::nullopt;
  std::optional<Rect> everyFrame;
  for (std::size_t i : it->second) {
    const Line& e = lines_[i];
    if (e.first == 0) {
      everyFrame = e.rect;
    } else if (frame >= e.first && frame <= e.last) {
      return e.rect;  // a line for this frame wins
    }
  }
  return everyFrame;
}

}  // namespace story
