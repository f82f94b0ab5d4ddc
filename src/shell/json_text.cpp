// JSON string escaping.
#include "shell/json_text.h"

#include "shell/log_text.h"

namespace story {

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x80) {
      if (const std::size_t length = utf8Length(text, at)) {
        out.append(text.substr(at, length));
        at += length;
        continue;
      }
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        if (byte < 0x20 || byte >= 0x80) {
          // \u00XX by hand: snprintf would link all of printf into the web module (7 KB).
          constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++at;
  }
  return out + '"';
}

}  // namespace story
