// Names within the pack and their candidate files (which of them is there: disk_lookups.cpp).
#include "artpack/pack_files.h"

#include "engine/text.h"

namespace story {

std::string framePictureName(Frame frame) {
  std::string number = decimal(frame);
  if (number.size() < 4) number.insert(0, 4 - number.size(), '0');
  return std::string(kFramesFolder) + "/" + number + ".png";
}

std::optional<Frame> frameOfPicture(std::string_view fileName) {
  if (const auto slash = fileName.rfind('/'); slash != std::string_view::npos)
    fileName = fileName.substr(slash + 1);
  const auto dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view stem = fileName.substr(0, dot), ext = fileName.substr(dot);
  bool known = false;
  for (std::string_view e : kPictureExtensions) known = known || e == ext;
  if (!known || stem.size() < 4 || stem.size() > 9) return std::nullopt;
  const std::optional<Frame> frame = wholeInt(stem);
  if (!frame || *frame < 1) return std::nullopt;
  return frame;
}

std::array<std::string, kPictureExtensions.size()> pictureFiles(std::string_view name) {
  const auto dot = name.rfind('.');
  const auto slash = name.rfind('/');
  const std::string_view stem =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
          ? name.substr(0, dot)
          : name;
  std::array<std::string, kPictureExtensions.size()> files;
  for (std::size_t i = 0; i < files.size(); ++i)
    files[i] = std::string(stem) + std::string(kPictureExtensions[i]);
  return files;
}

std::array<std::string, kSoundExtensions.size()> soundFiles(std::string_view asset) {
  std::array<std::string, kSoundExtensions.size()> files;
  for (std::size_t i = 0; i < files.size(); ++i)
    files[i] =
        std::string(kSoundsFolder) + "/" + std::string(asset) + std::string(kSoundExtensions[i]);
  return files;
}
}  // namespace story
