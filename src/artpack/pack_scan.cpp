// One folder at a time, files by name; the header readers on each regular file.
#include "artpack/pack_scan.h"

#include <algorithm>

#include "artpack/pack_files.h"

namespace story {

namespace fs = std::filesystem;

namespace {

std::string stemOf(const std::string& name) {
  return fs::path(name).stem().string();
}

std::string extensionOf(const std::string& name) {
  return fs::path(name).extension().string();
}

}  // namespace

PackFile scanPackFile(const fs::path& pack, const std::string& name) {
  PackFile file;
  file.name = name;
  const std::string folder = name.substr(0, name.find('/'));
  const std::string ext = extensionOf(name);
  const bool pictureExt = ext == ".png" || ext == ".webp";
  if (name == kLayoutFile) {
    file.kind = PackFileKind::Layout;
  } else if (name == kManifestFile) {
    file.kind = PackFileKind::Manifest;
  } else if (folder == kFramesFolder) {
    if (auto frame = frameOfPicture(name)) {
      file.kind = PackFileKind::FramePicture;
      file.frame = *frame;
    }
  } else if (folder == kAdsFolder && pictureExt) {
    file.stem = stemOf(name);
    if (file.stem == "banner" || file.stem == "interstitial") file.kind = PackFileKind::AdPicture;
  } else if (folder == kSoundsFolder && (ext == ".ogg" || ext == ".wav")) {
    file.kind = PackFileKind::Sound;
    file.stem = stemOf(name);
  }
  std::error_code ec;
  const fs::path path = pack / name;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    file.regular = false;
    file.problem = fs::is_symlink(status) ? "is a link; the pack's files must be regular files"
                                          : "is not a regular file";
    return file;
  }
  file.bytes = fs::file_size(path, ec);
  if (file.kind == PackFileKind::FramePicture || file.kind == PackFileKind::AdPicture) {
    PictureInfo info;
    if (auto problem = inspectPictureFile(path, &info)) {
      file.problem = *problem;
    } else {
      file.picture = info;
    }
  } else if (file.kind == PackFileKind::Sound) {
    SoundInfo info;
    if (auto problem = inspectSoundFile(path, &info)) {
      file.problem = *problem;
    } else {
      file.sound = info;
    }
  }
  return file;
}

std::vector<PackFile> scanPack(const fs::path& pack) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::string_view top : {kLayoutFile, kManifestFile})
    if (fs::exists(fs::symlink_status(pack / top, ec))) names.emplace_back(top);
  for (std::string_view folder : {kFramesFolder, kSoundsFolder, kAdsFolder}) {
    const fs::path dir = pack / folder;
    const fs::file_status status = fs::symlink_status(dir, ec);
    if (!fs::is_directory(status)) {
      if (fs::exists(status)) names.emplace_back(folder);  // a link or a file in its place
      continue;
    }
    for (const auto& entry : fs::directory_iterator(dir, ec))
      names.push_back(std::string(folder) + "/" + entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<PackFile> files;
  files.reserve(names.size());
  for (const std::string& name : names) files.push_back(scanPackFile(pack, name));
  return files;
}

}  // namespace story
