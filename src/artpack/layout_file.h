// An art pack's layout.txt: the rectangles its pictures draw the controls in. Lines that name a
// frame or run of frames win over lines for every frame. Format (one a line, '#' comments):
//   [FRAME|FIRST-LAST] NAME X Y W H
// in the 540x960 picture's coordinates.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "artpack/picture_geometry.h"
#include "engine/scene_table.h"
#include "shell/app_services.h"

namespace story {

class LayoutFile {
 public:
  struct Line {
    std::uint32_t line = 0;     // in the file, from 1
    Frame first = 0, last = 0;  // 0, 0: every frame
    std::string name;
    Rect rect;
  };
  struct Problem {
    std::uint32_t line = 0;
    std::string why;
  };

  // Bad lines are skipped with one warning each, naming file and line.
  static LayoutFile parse(std::string_view text, std::string_view fileName, Warnings& warnings);
  std::optional<Rect> find(std::string_view control, Frame frame) const;
  bool empty() const { return lines_.empty(); }
  // The lines taken, in file order, and the lines skipped with why.
  const std::vector<Line>& lines() const { return lines_; }
  const std::vector<Problem>& problems() const { return problems_; }

 private:
  std::vector<Line> lines_;
  std::vector<Problem> problems_;
  std::map<std::string, std::vector<std::size_t>, std::less<>> byName_;  // into lines_
};

// The pack's layout.txt, read within kMaxLayoutBytes; an empty layout when the pack has none,
// and one warning when it cannot be read or is too large (the controls then stand where their
// roles put them).
LayoutFile readLayoutFile(const std::filesystem::path& pack, Warnings& warnings);

}  // namespace story
