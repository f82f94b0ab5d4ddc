// libvorbisfile over the file's bytes in memory, and SDL_AudioCVT to the mixer's format.
#include "hosts/sdl/sound_decode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>

namespace story {

namespace {

// libvorbisfile reads the bytes through these.
struct Memory {
  std::string_view bytes;
  std::size_t at = 0;
};

size_t readMemory(void* to, size_t size, size_t count, void* source) {
  auto* m = static_cast<Memory*>(source);
  const std::size_t n = std::min(size * count, m->bytes.size() - m->at);
  std::memcpy(to, m->bytes.data() + m->at, n);
  m->at += n;
  return size ? n / size : 0;
}

int seekMemory(void* source, ogg_int64_t offset, int whence) {
  auto* m = static_cast<Memory*>(source);
  const auto size = static_cast<ogg_int64_t>(m->bytes.size());
  const ogg_int64_t base = whence == SEEK_SET   ? 0
                           : whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                                : size;
  if (base + offset < 0 || base + offset > size) return -1;
  m->at = static_cast<std::size_t>(base + offset);
  return 0;
}

long tellMemory(void* source) {
  return static_cast<long>(static_cast<Memory*>(source)->at);
}

constexpr ov_callbacks kMemoryCallbacks{readMemory, seekMemory, nullptr, tellMemory};

// An open Ogg Vorbis file, closed whatever path is left by.
struct VorbisFile {
  Memory memory;
  OggVorbis_File file{};
  bool open = false;
  explicit VorbisFile(std::string_view bytes) : memory{bytes} {
    open = ov_open_callbacks(&memory, &file, nullptr, 0, kMemoryCallbacks) == 0;
  }
  ~VorbisFile() {
    if (open) ov_clear(&file);
  }
  VorbisFile(const VorbisFile&) = delete;
  VorbisFile& operator=(const VorbisFile&) = delete;
};

// Interleaved 16-bit samples from `from` to `out`, through SDL's converter.
std::optional<std::string> convert(std::vector<Uint8>* pcm, SDL_AudioFormat format, int channels,
                                   int frequency, MixFormat out) {
  SDL_AudioCVT cvt;
  const int built =
      SDL_BuildAudioCVT(&cvt, format, static_cast<Uint8>(channels), frequency, AUDIO_S16SYS,
                        static_cast<Uint8>(out.channels), out.frequency);
  if (built < 0) return std::string(SDL_GetError());
  if (built == 0) return std::nullopt;
  if (pcm->size() > static_cast<std::size_t>(INT32_MAX / std::max(cvt.len_mult, 1)))
    return "too long to convert";
  cvt.len = static_cast<int>(pcm->size());
  pcm->resize(pcm->size() * static_cast<std::size_t>(cvt.len_mult));
  cvt.buf = pcm->data();
  if (SDL_ConvertAudio(&cvt) != 0) return std::string(SDL_GetError());
  pcm->resize(static_cast<std::size_t>(cvt.len_cvt));
  return std::nullopt;
}

std::optional<std::string> decodeOgg(std::string_view bytes, MixFormat out, double maxSeconds,
                                     std::vector<Uint8>* pcm) {
  VorbisFile ogg(bytes);
  if (!ogg.open) return "not an Ogg Vorbis file libvorbisfile can open";
  const vorbis_info* info = ov_info(&ogg.file, -1);
  if (!info || info->channels < 1 || info->channels > 8 || info->rate < 1000 || info->rate > 384000)
    return "an Ogg Vorbis stream of no usable format";
  const std::size_t most = static_cast<std::size_t>(maxSeconds * static_cast<double>(info->rate)) *
                           static_cast<std::size_t>(info->channels) * 2;
  char piece[16 * 1024];
  int section = 0;
  pcm->clear();
  for (;;) {
    const long n =
        ov_read(&ogg.file, piece, sizeof piece, SDL_BYTEORDER == SDL_BIG_ENDIAN, 2, 1, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: go on after it
    if (n < 0) return "a damaged Ogg Vorbis stream";
    // A chained file may change its format part way: this player reads one format.
    const vorbis_info* now = ov_info(&ogg.file, -1);
    if (!now || now->channels != info->channels || now->rate != info->rate)
      return "an Ogg Vorbis file whose format changes part way";
    pcm->insert(pcm->end(), piece, piece + n);
    if (pcm->size() > most)
      return "longer than " + std::to_string(static_cast<int>(maxSeconds)) + " seconds";
  }
  if (pcm->empty()) return "an Ogg Vorbis file with no sound in it";
  return convert(pcm, AUDIO_S16SYS, info->channels, static_cast<int>(info->rate), out);
}

std::optional<std::string> decodeWav(std::string_view bytes, MixFormat out, double maxSeconds,
                                     std::vector<Uint8>* pcm) {
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!rw || !SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len)) return std::string(SDL_GetError());
  pcm->assign(buf, buf + len);
  SDL_FreeWAV(buf);
  const double frameBytes = SDL_AUDIO_BITSIZE(spec.format) / 8.0 * spec.channels;
  if (spec.freq <= 0 || frameBytes <= 0) return "a WAV file of no usable format";
  if (static_cast<double>(len) / frameBytes / spec.freq > maxSeconds)
    return "longer than " + std::to_string(static_cast<int>(maxSeconds)) + " seconds";
  if (len == 0) return "a WAV file with no sound in it";
  return convert(pcm, spec.format, spec.channels, spec.freq, out);
}

}  // namespace

std::optional<std::string> decodeSound(std::string_view bytes, bool wav, MixFormat out,
                                       double maxSeconds, std::vector<Uint8>* samples) {
  auto why =
      wav ? decodeWav(bytes, out, maxSeconds, samples) : decodeOgg(bytes, out, maxSeconds, samples);
  if (why) samples->clear();
  return why;
}

}  // namespace story
