// WAV: "RIFF", a size, "WAVE", then chunks of id, size and data, among them "fmt " (format tag,
// channels, rate, byte rate, block size, bits) and "data". Ogg: pages of "OggS", version, flags
// (2: first of the stream, 4: last), sample position, serial, sequence, CRC and a segment table;
// a Vorbis stream's first packet is "\x01vorbis" with its version, channels and rate.
#include "artpack/sound_header.h"

#include "artpack/limits.h"

namespace story {

namespace {

constexpr int kMaxWavChunks = 1024;
constexpr std::size_t kOggTail = 64 * 1024;  // an Ogg page is at most 65307 bytes

std::optional<std::string> wavHeader(ByteSource& bytes, SoundInfo* info) {
  const std::uint64_t size = bytes.size();
  bool haveFormat = false;
  std::uint64_t blockBytes = 0;
  std::uint64_t at = 12;
  for (int n = 0; n < kMaxWavChunks; ++n) {
    const std::string_view head = bytes.read(at, 8);
    if (head.size() < 8) break;
    const std::string id(head.substr(0, 4));
    const std::uint64_t length = littleEndian(head, 4, 4);
    const std::uint64_t body = at + 8;
    if (id == "fmt ") {
      const std::string_view f = bytes.read(body, 16);
      if (length < 16 || f.size() < 16) return "a WAV file whose format is cut short";
      const std::uint64_t tag = littleEndian(f, 0, 2);
      info->channels = static_cast<int>(littleEndian(f, 2, 2));
      const std::uint64_t rate = littleEndian(f, 4, 4);
      blockBytes = littleEndian(f, 12, 2);
      info->bitsPerSample = static_cast<int>(littleEndian(f, 14, 2));
      info->floatSamples = tag == 3;
      const int bits = info->bitsPerSample;
      // PCM and float, plainly or in the extensible form's wrapper; nothing compressed.
      const bool pcm = (tag == 1 || tag == 0xfffe) && bits >= 8 && bits <= 32 && bits % 8 == 0;
      const bool floats = tag == 3 && (bits == 32 || bits == 64);
      if (!pcm && !floats) return "a WAV file in an encoding the players do not decode";
      if (info->channels < 1 || info->channels > 8 || rate < 1000 || rate > 384000)
        return "a WAV file with an impossible format";
      if (blockBytes != static_cast<std::uint64_t>(info->channels) * (bits / 8))
        return "a WAV file whose block size does not match its format";
      info->rate = static_cast<int>(rate);
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) return "a WAV file whose data comes before its format";
      // What the header claims must be there: a short file is a broken one, not a short sound.
      if (length > size - body)
        return "a WAV file whose data is shorter than its header says (" +
               std::to_string(size - body) + " of " + std::to_string(length) + " bytes)";
      info->frames = length / blockBytes;
      if (info->frames == 0) return "a WAV file with no audio";
      return std::nullopt;
    }
    if (length > size - body) break;
    at = body + length + (length & 1);
  }
  return "a WAV file without a format and data to play";
}

std::optional<std::string> oggHeader(ByteSource& bytes, SoundInfo* info) {
  const std::uint64_t size = bytes.size();
  const std::string_view first = bytes.read(0, 27 + 255 + 30);
  if (first.size() < 27 + 1) return "an Ogg file cut short";
  const std::size_t packet = 27 + static_cast<unsigned char>(first[26]);
  if (first.size() >= packet + 8 && first.substr(packet, 8) == "OpusHead")
    return "an Ogg Opus file, which the desktop player does not decode (use Ogg Vorbis)";
  if (first.size() < packet + 16 || first.substr(packet, 7) != "\x01vorbis")
    return "an Ogg file without a Vorbis stream";
  info->format = SoundFormat::OggVorbis;
  info->channels = static_cast<unsigned char>(first[packet + 11]);
  const std::uint64_t rate = littleEndian(first, packet + 12, 4);
  if (info->channels < 1 || rate < 1000 || rate > 384000)
    return "an Ogg Vorbis file with an impossible format";
  info->rate = static_cast<int>(rate);
  // The last page: the one that ends the stream, whole, and saying how far the samples go.
  const std::uint64_t from = size > kOggTail ? size - kOggTail : 0;
  const std::string tail(bytes.read(from, kOggTail));
  const std::size_t last = tail.rfind("OggS");
  if (last == std::string::npos || last + 27 > tail.size()) return "an Ogg file cut short";
  const std::size_t segments = static_cast<unsigned char>(tail[last + 26]);
  std::uint64_t pageBytes = 27 + segments;
  if (last + pageBytes > tail.size()) return "an Ogg file cut short";
  for (std::size_t i = 0; i < segments; ++i)
    pageBytes += static_cast<unsigned char>(tail[last + 27 + i]);
  if (from + last + pageBytes > size || (static_cast<unsigned char>(tail[last + 5]) & 4) == 0)
    return "an Ogg file cut short (its last page is not the end of its stream)";
  const std::uint64_t granule = littleEndian(tail, last + 6, 8);
  if (granule == ~std::uint64_t{0}) return "an Ogg file whose last page gives no length";
  if (granule == 0) return "an Ogg file with no audio";
  info->frames = granule;
  return std::nullopt;
}

}  // namespace

const char* soundFormatName(SoundFormat format) {
  return format == SoundFormat::Wav ? "WAV" : "Ogg Vorbis";
}

std::optional<std::string> inspectSound(ByteSource& bytes, SoundInfo* info) {
  *info = {};
  if (bytes.size() > kMaxSoundFileBytes)
    return "larger than " + std::to_string(kMaxSoundFileBytes / (1024 * 1024)) + " MB";
  const std::string head(bytes.read(0, 12));
  std::optional<std::string> problem;
  if (head.size() == 12 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WAVE") == 0) {
    problem = wavHeader(bytes, info);
  } else if (head.compare(0, 4, "OggS") == 0) {
    problem = oggHeader(bytes, info);
  } else {
    problem = head.empty() ? "empty" : "neither a WAV nor an Ogg file";
  }
  if (problem) return problem;
  if (info->frames >
      static_cast<std::uint64_t>(kMaxSoundSeconds) * static_cast<std::uint64_t>(info->rate))
    return "longer than " + std::to_string(kMaxSoundSeconds) + " seconds";
  return std::nullopt;
}

std::optional<std::string> inspectSoundFile(const std::filesystem::path& file, SoundInfo* info) {
  FileBytes bytes(file);
  if (!bytes.open()) return "cannot be opened";
  return inspectSound(bytes, info);
}

}  // namespace story
