#include "engine/text.h"

#include <climits>

namespace story {

// Written here rather than with std::to_string and std::from_chars, whose overloads and digit
// tables were 1 KB of the web module gzipped.
std::string decimal(std::int64_t v) {
  char digits[20];
  std::uint64_t rest = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest);
  std::string s(v < 0 ? 1 : 0, '-');
  while (n) s += digits[--n];
  return s;
}

std::optional<int> wholeInt(std::string_view s) {
  const bool negative = !s.empty() && s[0] == '-';
  if (negative) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{INT_MAX} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace story
