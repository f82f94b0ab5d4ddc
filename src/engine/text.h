// Text helpers every reader of lines shares, so that a scene file, a headless script and a typed
// command agree on what counts as blank.
#pragma once

#include <string_view>

namespace story {

// The text without the spaces, tabs and carriage returns around it. Carriage returns count as
// blank so that files and scripts saved with CRLF line ends read as they were meant.
constexpr std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r";
  const std::size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

}  // namespace story
