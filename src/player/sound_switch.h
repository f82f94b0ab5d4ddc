// The sound switch every host with a screen offers: all sound muted or not. The setting is the
// host's own (a settings file, the browser's storage), never the story's checkpoint store, and
// muting changes nothing the story does: a muted cue is still a cue, traced and captioned.
//
// Implements: the interface a host gives the session, and the settings text it is kept in.
// Does not: read or write files (the host does), or stop any sound.
#pragma once

#include <string>
#include <string_view>

namespace story {

class SoundSwitch {
 public:
  virtual ~SoundSwitch() = default;
  virtual bool muted() const = 0;
  // Mutes or unmutes every sound, playing or to come, and keeps the setting.
  virtual void setMuted(bool muted) = 0;
};

// The player's settings as a host keeps them in a small text file: "sound off" or "sound on",
// one setting a line, '#' comments; lines it does not know are passed over.
bool mutedInSettings(std::string_view text);
std::string settingsText(bool muted);

}  // namespace story
