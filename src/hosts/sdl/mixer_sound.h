// Sound playback on SDL_mixer: the ten assets from assets/sounds/NAME.ogg or NAME.wav where
// present, otherwise synthesised; several at once, a unique handle per sound, stop and stop-all.
//
// Implements: SoundPlayer (start positions, loop counts, 32 mixer channels and the music
// stream), a silent run with one warning when there is no audio device; sound files read within
// bounds of size and length (one past them is one warning and the generated sound) and decoded
// on the loader thread without SDL_mixer, the asset a cue needs first; sounds longer than 20 s
// streamed from their file (held in memory) through the music stream while they play, so that
// memory holds only the short ones decoded; muting every sound at once (the channels' master
// volume and the music stream's), which stops and starts nothing. Does not: fade or set
// volumes of their own. A start position
// replays from that position when looped.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "engine/sound_player.h"
#include "shell/app_services.h"

namespace story {

class MixerSound final : public SoundPlayer {
 public:
  // Nothing is opened yet; sounds cued before open() start it.
  MixerSound(std::filesystem::path soundFolder, Warnings& warnings);
  ~MixerSound() override;
  MixerSound(const MixerSound&) = delete;
  MixerSound& operator=(const MixerSound&) = delete;

  // Starts opening the audio device and preparing the assets in the background. False when
  // there is plainly no device: the story runs silent, after one warning (also given later if
  // the device then fails to open).
  bool open();

  SoundHandle play(std::string_view asset, std::int32_t startMs, std::int32_t loops) override;
  void stop(SoundHandle handle) override;
  void stopAll() override;

  // Mutes or unmutes every sound, playing or still to come; sounds play on, unheard.
  void setMuted(bool muted);
  bool muted() const;
  // The louder of the channels' master volume and the music stream's (0 muted, 128 full); -1
  // while no device is open.
  int masterVolume() const;

  bool isPlaying(SoundHandle handle) const;
  // The mixer channel the handle's sound was started on; -1 once it is stopped or replaced.
  int channelOf(SoundHandle handle) const;
  // Waits for the device to open: true when the story runs silent.
  bool silent();
  // The asset's length as it will play, in milliseconds (loading it if need be); 0 if none.
  int lengthMs(std::string_view asset);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace story
