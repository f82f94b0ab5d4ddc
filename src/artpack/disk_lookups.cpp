// The art pack's lookups that go to the disk: the first file of a name's candidates that is
// there, and the layout file read. Apart from the names and the parser (pack_files.cpp,
// layout_file.cpp), so that a host that reads no files (the web's) links no file system, file
// stream, or the locale and environment set-up that comes with them.
#include <fstream>
#include <string>

#include "artpack/layout_file.h"
#include "artpack/limits.h"
#include "artpack/pack_files.h"

namespace story {

LayoutFile readLayoutFile(const std::filesystem::path& pack, Warnings& warnings) {
  if (pack.empty()) return {};
  const std::filesystem::path path = pack / kLayoutFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  // A few lines of rectangles: anything past the bound is no layout file of this app's.
  std::ifstream in(path, std::ios::binary);
  std::string text(kMaxLayoutBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad() || (!in && !in.eof())) {
    warnings.warn("cannot read " + path.string() + "; the controls stand in their usual places");
    return {};
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxLayoutBytes) {
    warnings.warn(path.string() + " is larger than " + std::to_string(kMaxLayoutBytes / 1024) +
                  " KB; it is ignored and the controls stand in their usual places");
    return {};
  }
  return LayoutFile::parse(text, path.string(), warnings);
}

std::optional<std::filesystem::path> findPictureFile(const std::filesystem::path& pack,
                                                     std::string_view name) {
  if (pack.empty()) return std::nullopt;
  for (const std::string& file : pictureFiles(name)) {
    std::filesystem::path p = pack / file;
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> findSoundFile(const std::filesystem::path& sounds,
                                                   std::string_view asset) {
  if (sounds.empty()) return std::nullopt;
  for (std::string_view ext : kSoundExtensions) {
    std::filesystem::path p = sounds / (std::string(asset) + std::string(ext));
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

}  // namespace story
