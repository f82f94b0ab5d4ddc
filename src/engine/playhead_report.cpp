// The state and stage lines.
#include "engine/playhead_report.h"

#include <string_view>
#include <vector>

#include "engine/insertion_sort.h"
#include "engine/text.h"

namespace story {

std::string stateLine(const Playhead& playhead) {
  return "state " + decimal(playhead.current()) + (playhead.playing() ? " playing" : " held");
}

std::string stageLine(const Playhead& playhead, const NameTable& controls) {
  std::vector<std::string_view> names;
  for (ControlId c : playhead.stage()) names.push_back(controls.name(c));
  insertionSort(names.begin(), names.end());
  std::string line = "stage";
  for (std::string_view name : names) (line += ' ') += name;
  return line;
}

}  // namespace story
