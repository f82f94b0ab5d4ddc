// Read in pieces until the end or past the bound, whatever size the file claims.
#include "artpack/sound_file.h"

#include <fstream>

#include "artpack/limits.h"

namespace story {

std::optional<std::string> readSoundFile(const std::filesystem::path& path, std::string* bytes,
                                         SoundInfo* info) {
  SoundInfo scratch;
  if (!info) info = &scratch;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  char piece[64 * 1024];
  bytes->clear();
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (bytes->size() > kMaxSoundFileBytes)
      return "larger than " + std::to_string(kMaxSoundFileBytes / (1024 * 1024)) + " MB";
  }
  if (in.bad()) return "cannot be read";
  MemoryBytes whole(*bytes);
  return inspectSound(whole, info);
}

}  // namespace story
