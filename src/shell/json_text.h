// Text as a JSON string, for every report and interface that writes JSON (check --json, the
// page's test interface and accessible buttons).
#pragma once

#include <string>
#include <string_view>

namespace story {

// The text quoted as a JSON string: quotes, backslashes and control bytes escaped, valid UTF-8
// kept as it is, and each byte that is not UTF-8 (a file name on disk may hold any) written as
// the code point of the same number, so that the document stays valid.
std::string jsonString(std::string_view text);

}  // namespace story
