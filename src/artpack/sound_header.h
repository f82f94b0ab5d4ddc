// A pack's sound read from its header without decoding it: the format (WAV or Ogg Vorbis, which
// both players decode), its rate and channels, how long it plays, whether its data is all there,
// and whether it lies within the pack's limits.
//
// Implements: WAV (RIFF chunks; PCM of 8 to 32 bits and 32- or 64-bit float; the data chunk as
// long as its header says), Ogg Vorbis (the identification header of the first page; the length
// from the last page's sample position, that page whole and marked as the stream's end). Does
// not: decode, check CRCs, or read Ogg Opus (the desktop's decoder reads Vorbis only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "artpack/byte_source.h"

namespace story {

enum class SoundFormat { Wav, OggVorbis };

struct SoundInfo {
  SoundFormat format = SoundFormat::Wav;
  int rate = 0;  // samples a second
  int channels = 0;
  int bitsPerSample = 0;  // a WAV's; 0 for Ogg
  bool floatSamples = false;
  std::uint64_t frames = 0;  // samples per channel: how long it plays, at `rate`
  std::int64_t lengthMs() const {
    return rate > 0 ? static_cast<std::int64_t>(frames * 1000 / static_cast<std::uint64_t>(rate))
                    : 0;
  }
};

// The whole check a player makes before decoding: the header, that the data matches it (a WAV
// whose data chunk claims more than the file holds, an Ogg whose last page is cut short or that
// holds no audio are unreadable), and the limits (kMaxSoundFileBytes, kMaxSoundSeconds). Reads
// only the pieces it needs. Nothing when the sound can be decoded; otherwise why not.
std::optional<std::string> inspectSound(ByteSource& bytes, SoundInfo* info);
// The same on a file; "cannot be opened" when it cannot.
std::optional<std::string> inspectSoundFile(const std::filesystem::path& file, SoundInfo* info);

const char* soundFormatName(SoundFormat format);

}  // namespace story
