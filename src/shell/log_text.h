// Makes outside text safe for one line of a log or a message: control bytes and broken UTF-8
// escaped, and the length bounded, so that neither an advertising event nor a setting typed on
// the command line can write more than one short line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace story {

inline constexpr std::size_t kMaxLogData = 200;  // bytes of data kept in one log line

std::string boundedLogText(std::string_view text, std::size_t max = kMaxLogData);

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when the
// bytes there are not one: a stray continuation byte, an overlong form, a surrogate, past U+10FFFF
// or cut short.
std::size_t utf8Length(std::string_view text, std::size_t at);

}  // namespace story
