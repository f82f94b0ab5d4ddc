// The header is checked on the first piece read, before the rest is; the whole is checked again
// once read, whatever size the file claimed when it was opened.
#include "artpack/picture_file.h"

#include <fstream>

#include "artpack/limits.h"

namespace story {

std::optional<std::string> readPictureFile(const std::filesystem::path& path, std::string* bytes,
                                           PictureInfo* info) {
  PictureInfo scratch;
  if (!info) info = &scratch;
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot be opened";
  bytes->clear();
  char piece[64 * 1024];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    const bool first = bytes->empty();
    bytes->append(piece, static_cast<std::size_t>(in.gcount()));
    if (first) {  // the header, and the size it claims, before the rest is read
      if (auto problem = readPictureHeader(*bytes, info)) return problem;
      if (info->width > kMaxPictureSide || info->height > kMaxPictureSide) {
        MemoryBytes head(*bytes);
        return inspectPicture(head, info);
      }
    }
    if (bytes->size() > kMaxPictureBytes)
      return "larger than " + std::to_string(kMaxPictureBytes / (1024 * 1024)) + " MB";
  }
  if (in.bad()) return "cannot be read";
  MemoryBytes whole(*bytes);
  return inspectPicture(whole, info);
}

}  // namespace story
