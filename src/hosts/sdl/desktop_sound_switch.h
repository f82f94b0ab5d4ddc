// The desktop's sound switch, for the window and the terminal: the mixer muted or not, the
// setting kept in a small settings file in the user's XDG config folder
// ($XDG_CONFIG_HOME/school-story/settings, else ~/.config/school-story/settings).
//
// Implements: SoundSwitch, read once at start and written whole (a fresh file renamed over the
// old) on every change. Does not: touch the checkpoint store, or stop any sound.
#pragma once

#include <filesystem>

#include "hosts/sdl/mixer_sound.h"
#include "player/sound_switch.h"
#include "shell/app_services.h"

namespace story {

// Empty when neither XDG_CONFIG_HOME nor a home folder can be found.
std::filesystem::path defaultSettingsFile();

class DesktopSoundSwitch final : public SoundSwitch {
 public:
  // Reads the setting from `file` (none there: sound on) and sets the mixer by it.
  DesktopSoundSwitch(MixerSound& sound, std::filesystem::path file, Warnings& warnings);
  bool muted() const override { return sound_.muted(); }
  // A file that cannot be written is one warning; the switch still works for this run.
  void setMuted(bool muted) override;

 private:
  MixerSound& sound_;
  std::filesystem::path file_;
  Warnings& warnings_;
  bool warned_ = false;
};

}  // namespace story
