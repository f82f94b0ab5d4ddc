// A sound file of the art pack turned into samples the mixer plays as they are, without SDL_mixer:
// its own decoders hold the audio device's lock while they work, which stalls the audio thread
// and any call of the window's thread that takes the lock (a silence, an end). Ogg Vorbis goes
// through libvorbisfile, WAV through SDL's reader; both are converted by SDL's resampler.
//
// Implements: whole decoding to the output format. Does not: read files or check their headers
// and the pack's limits (artpack/sound_file.h does, first), or stream.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace story {

struct MixFormat {
  int frequency = 44100;  // samples a second
  int channels = 2;       // interleaved, 16-bit signed in the machine's order
};

// The file's sound as 16-bit samples in `out`, at most `maxSeconds` long; why not otherwise.
std::optional<std::string> decodeSound(std::string_view bytes, bool wav, MixFormat out,
                                       double maxSeconds, std::vector<Uint8>* samples);

}  // namespace story
