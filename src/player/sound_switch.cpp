// The settings text: later lines win, so an appended line changes the setting.
#include "player/sound_switch.h"

#include "engine/text.h"

namespace story {

bool mutedInSettings(std::string_view text) {
  bool muted = false;
  forEachLine(text, [&](std::string_view line, std::uint32_t) {
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
      line = line.substr(0, hash);
    line = trim(line);
    if (line == "sound off") muted = true;
    if (line == "sound on") muted = false;
  });
  return muted;
}

std::string settingsText(bool muted) {
  return std::string(
             "# school-story's settings for this player; the story's place is kept "
             "apart, in its checkpoint store.\n") +
         (muted ? "sound off\n" : "sound on\n");
}

}  // namespace story
