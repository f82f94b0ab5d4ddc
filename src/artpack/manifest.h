// The pack manifest, manifest.txt: one line for each file of a pack with its bytes, its content
// hash (SHA-256), its picture size or sound length, and the frames that use it, so that a host
// can plan its fetches and key its caches by content without opening a file. `pack` writes it.
//
//   art pack manifest 1
//   frames/0081.webp<TAB>24113<TAB>9f2c...<TAB>540x960<TAB>81
//   sounds/navigate.ogg<TAB>1893342<TAB>51aa...<TAB>120000ms<TAB>691,1163,1929
//   layout.txt<TAB>412<TAB>07be...<TAB>-<TAB>-
//
// Frames are listed with runs as FIRST-LAST; "-" where a field does not apply.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scene_table.h"

namespace story {

inline constexpr std::string_view kManifestHeading = "art pack manifest 1";

struct ManifestEntry {
  std::string name;  // within the pack: "frames/0081.webp"
  std::uint64_t bytes = 0;
  std::string hash;            // SHA-256 of the file, 64 hex digits
  int width = 0, height = 0;   // a picture's; 0 otherwise
  std::int64_t lengthMs = -1;  // a sound's; -1 otherwise
  std::vector<Frame> frames;   // the frames that use it, ascending
  bool operator==(const ManifestEntry&) const = default;
};

struct PackManifest {
  std::vector<ManifestEntry> entries;  // by name

  const ManifestEntry* find(std::string_view name) const;
  std::string text() const;
  // Nothing, and why in *why (with the line), when the text is no manifest of this format.
  static std::optional<PackManifest> parse(std::string_view text, std::string* why);
};

// The frames on which the scene table cues each sound asset, by asset name.
std::map<std::string, std::vector<Frame>, std::less<>> cueFrames(const SceneTable& table);

}  // namespace story
