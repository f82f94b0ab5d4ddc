// `school-story pack SRC -o OUT`: an art pack made ready to ship. The pack is checked as
// `check --assets` checks it (errors stop it), its pictures written as WebP, its WAV sounds as
// Ogg Vorbis (both players decode both), the rest copied, and the manifest written; a picture or
// sound a core. What an earlier pack into OUT made from the same file, with the same settings,
// is kept as it is, so that packing an unchanged pack again does no work.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>

#include "engine/scene_table.h"
#include "player/presentation.h"

namespace story {

struct PackOptions {
  std::optional<int> quality;  // lossy WebP at this quality (0 to 100); lossless without
  unsigned threads = 0;        // 0: every core
};

// The exit status: 0 packed, 1 the pack has errors or a file could not be written, 2 bad use.
int packArtPack(const SceneTable& table, const Presentation& presentation,
                const std::filesystem::path& source, const std::filesystem::path& output,
                const PackOptions& options, std::ostream& out, std::ostream& err);

// `school-story pack-files DIR`: the files of the pack the players read (regular files their
// readers accept, within the limits), one a line on `out`; each file they refuse named on `err`
// with why. The exit status: 0, or 2 when DIR is no folder.
int listPackFiles(const std::filesystem::path& pack, std::ostream& out, std::ostream& err);

}  // namespace story
