// Test names for the cases of a table, made from the rule each case states, so that the test
// list and a failure say which rule broke rather than which row.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace story::testing {

// "a tap during a play segment ends it" -> "ATapDuringAPlaySegmentEndsIt": letters and digits
// only, as test names must be, with each word capitalised so the words stay readable.
inline std::string ruleName(std::string_view rule) {
  std::string name;
  bool wordStart = true;
  for (const char c : rule) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      name += wordStart ? static_cast<char>(std::toupper(u)) : c;
      wordStart = false;
    } else if (c != '\'') {
      wordStart =
          true;  // an apostrophe stays inside its word: "buttonunknown's" -> "Buttonunknowns"
    }
  }
  return name;
}

}  // namespace story::testing
