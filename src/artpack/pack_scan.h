// The files of an art pack as the players see them: each file of frames/, sounds/ and ads/, the
// layout file and the manifest, with what its header says (picture size, sound length) or why a
// player would refuse it, read from headers alone.
//
// Implements: the walk of the pack's folders (regular files only: a link, a device or a FIFO is
// listed and never opened) and the readers of picture_header.h and sound_header.h on each file.
// Does not: judge the pack against the story (`check --assets` does), or hash (`pack` does).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "artpack/picture_header.h"
#include "artpack/sound_header.h"
#include "engine/scene_table.h"

namespace story {

enum class PackFileKind {
  FramePicture,  // frames/NNNN.png|webp
  AdPicture,     // ads/banner.*, ads/interstitial.*
  Sound,         // sounds/ASSET.ogg|wav
  Layout,        // layout.txt
  Manifest,      // manifest.txt
  Unknown,       // any other file in the pack's folders
};

struct PackFile {
  std::string name;  // within the pack: "frames/0081.png"
  PackFileKind kind = PackFileKind::Unknown;
  Frame frame = 0;      // a frame picture's frame
  std::string stem;     // a sound's asset, an ad's name ("banner")
  bool regular = true;  // false: a link, a folder, a device or a FIFO, left unread
  std::uint64_t bytes = 0;
  std::optional<PictureInfo> picture;  // a readable picture's header
  std::optional<SoundInfo> sound;      // a readable sound's header
  std::string problem;                 // why a player refuses the file; empty when it reads it
};

// Every file of the pack, by name. An empty list for a folder with none of the pack's files.
std::vector<PackFile> scanPack(const std::filesystem::path& pack);

// One file, as scanPack() would list it (`name` within the pack).
PackFile scanPackFile(const std::filesystem::path& pack, const std::string& name);

}  // namespace story
