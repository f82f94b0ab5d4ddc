// Text helpers every reader of lines shares, so that a scene file, a headless script and a typed
// command agree on what counts as blank.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace story {

// The number in decimal digits, '-' before a negative one: what std::to_string writes.
std::string decimal(std::int64_t v);
// The whole text as an int, as std::from_chars reads one: an optional '-' and decimal digits,
// nothing else; none when it is not one or is out of range.
std::optional<int> wholeInt(std::string_view s);

// The text without the spaces, tabs and carriage returns around it. Carriage returns count as
// blank so that files and scripts saved with CRLF line ends read as they were meant.
constexpr std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r";
  const std::size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Calls lineFn(line, number) for each line of the text, numbered from 1, without its '\n'; a
// text that ends in '\n' has an empty last line, as an editor shows it.
template <typename LineFn>
void forEachLine(std::string_view text, LineFn lineFn) {
  std::uint32_t number = 0;
  for (std::size_t start = 0;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    lineFn(text.substr(start, end - start), ++number);
    if (end == text.size()) return;
    start = end + 1;
  }
}

// The parts between separators, each trimmed; an empty text is one empty part.
inline std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      parts.push_back(trim(s.substr(start, i - start)));
      start = i + 1;
    }
  return parts;
}

// A piece of a line for a message: quoted, cut after 60 bytes, control bytes shown as '?', so
// that an error about a hostile line is still one short line.
inline std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 60;
  std::string out = "'";
  for (char c : s.substr(0, kShown)) {
    const auto u = static_cast<unsigned char>(c);
    out += u < 0x20 || u == 0x7F ? '?' : c;
  }
  if (s.size() > kShown) out += "...";
  return out + "'";
}

}  // namespace story
